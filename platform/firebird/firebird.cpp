/*
 * Wraps the Firebird client interfaces in objects that own their handles and report failures as
 * Error. Connection settings become a parameter block for attach or create; a Transaction is
 * started on the Attachment, and a Statement is prepared in that transaction. Values are written
 * into the statement's input message, execute() or openCursor() sends it, and fetch() fills the
 * output message that the getters read. Library failures pass through Status::check() and
 * statusError(), which converts the texts to UTF-8 and adds the advice of errorHelp(). Statements
 * share the attachment's core, so they notice when the connection is closed before them.
 */
#include "platform/firebird/firebird.h"

#include <firebird/Interface.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/firebird/error_help.h"
#include "platform/firebird/sql_params.h"
#include "platform/firebird/win1252.h"

namespace exporta::fb {

using namespace Firebird;

namespace detail {
// Shared by an Attachment and the statements prepared on it. detach() clears the handle here, so
// each statement sees through its own pointer that the connection is gone.
struct AttachmentCore {
  IAttachment* handle = nullptr;
};
}  // namespace detail

namespace {
// Guards every change of an attachment's handle against a cancel from another thread, which
// must see the handle either whole and alive or gone. Held only around pointer changes.
std::mutex handleMutex;
}  // namespace

namespace {

constexpr unsigned kDialect = 3;

// One status vector per call site; check() turns a failure into Error with the library's text.
class Status {
 public:
  explicit Status(StatusTexts texts = StatusTexts::Connection)
      : status_(master()->getStatus()), wrapper_(status_), texts_(texts) {}
  ~Status() { status_->dispose(); }
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  // Lets call sites write &st where the library wants its status wrapper; the address of the
  // Status object itself is not available this way.
  CheckStatusWrapper* operator&() { return &wrapper_; }
  // Only errors count: a call that leaves nothing but warnings has succeeded.
  bool failed() const { return (wrapper_.getState() & IStatus::STATE_ERRORS) != 0; }
  void check() {
    if (!failed()) return;
    // The Error is built before init(), because the vector it is read from is cleared there. After
    // the clearing the same Status can serve another call.
    Error error = statusError(status_->getErrors(), texts_);
    wrapper_.init();
    throw error;
  }

 private:
  IStatus* status_;
  CheckStatusWrapper wrapper_;
  StatusTexts texts_;
};

// Program texts may hold what this program passed in, such as a path in UTF-8, beside text in
// Windows-1252. The bytes C3 A3 are valid UTF-8 and stay as "ã"; a lone E3 is not, and is
// converted to the same letter.
std::string statusText(std::string_view text, StatusTexts texts) {
  if (texts == StatusTexts::Program && validUtf8(text)) return std::string(text);
  return win1252ToUtf8(text);
}

std::atomic<bool> programSignalHandlers{false};

// Around an attach: what SIGINT and SIGTERM did before it, put back after it.
class ProgramSignalHandlers {
 public:
  // The signals wait while the engine's handlers are in place: one that came then would shut
  // the connection down instead of reaching the program. Threads the engine starts meanwhile
  // inherit the block, so the program's handler is the only one that ever takes them.
  ProgramSignalHandlers() : kept_(programSignalHandlers.load()) {
    if (!kept_) return;
    sigset_t block;
    sigemptyset(&block);
    for (int signal : kSignals) sigaddset(&block, signal);
    pthread_sigmask(SIG_BLOCK, &block, &mask_);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      sigaction(kSignals[i], nullptr, &saved_[i]);
  }
  ~ProgramSignalHandlers() {
    if (!kept_) return;
    // Handlers go back before the mask: a signal that waited is delivered as soon as it is
    // unblocked, and must find the program's handler in place.
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      sigaction(kSignals[i], &saved_[i], nullptr);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  ProgramSignalHandlers(const ProgramSignalHandlers&) = delete;
  ProgramSignalHandlers& operator=(const ProgramSignalHandlers&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM};
  // Read once, at construction, so that a flag set during the attach cannot make the destructor
  // restore handlers that were never saved.
  bool kept_;
  struct sigaction saved_[std::size(kSignals)] = {};
  sigset_t mask_{};
};

IProvider* provider() {
  // The dispatcher picks the embedded engine for a plain path and the remote provider for
  // host:path; one for the life of the process.
  static IProvider* const dispatcher = master()->getDispatcher();
  return dispatcher;
}

// Builds the parameter blocks for attach, create and transaction start. The memory that buffer()
// returns belongs to the builder, which therefore has to outlive the call that receives it.
class XpbBuilder {
 public:
  explicit XpbBuilder(unsigned kind) {
    Status st;
    builder_ = util()->getXpbBuilder(&st, kind, nullptr, 0);
    st.check();
  }
  ~XpbBuilder() { builder_->dispose(); }
  XpbBuilder(const XpbBuilder&) = delete;
  XpbBuilder& operator=(const XpbBuilder&) = delete;

  void tag(unsigned char t) {
    Status st;
    builder_->insertTag(&st, t);
    st.check();
  }
  void integer(unsigned char t, int value) {
    Status st;
    builder_->insertInt(&st, t, value);
    st.check();
  }
  void string(unsigned char t, const std::string& value) {
    Status st;
    builder_->insertString(&st, t, value.c_str());
    st.check();
  }
  unsigned length() {
    Status st;
    const unsigned n = builder_->getBufferLength(&st);
    st.check();
    return n;
  }
  const unsigned char* buffer() {
    Status st;
    const unsigned char* b = builder_->getBuffer(&st);
    st.check();
    return b;
  }

 private:
  IXpbBuilder* builder_ = nullptr;
};

void fillDpb(XpbBuilder& dpb, const ConnectionSettings& settings) {
  dpb.string(isc_dpb_user_name, settings.user);
  // An absent password is left out of the block, while one that is set but empty is still sent.
  if (settings.password) dpb.string(isc_dpb_password, *settings.password);
  dpb.string(isc_dpb_lc_ctype, settings.charset);
  dpb.integer(isc_dpb_sql_dialect, kDialect);
}

// A scale other than zero turns any of the integer storage types into Numeric: NUMERIC(9,2)
// arrives as SQL_LONG with scale -2. The subtype matters only for blobs, where 1 means text.
SqlType classify(unsigned type, int subType, int scale) {
  switch (type) {
    case SQL_SHORT:
      return scale == 0 ? SqlType::SmallInt : SqlType::Numeric;
    case SQL_LONG:
      return scale == 0 ? SqlType::Integer : SqlType::Numeric;
    case SQL_INT64:
      return scale == 0 ? SqlType::BigInt : SqlType::Numeric;
    case SQL_FLOAT:
      return SqlType::Float;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return SqlType::Double;
    case SQL_TEXT:
      return SqlType::Char;
    case SQL_VARYING:
      return SqlType::VarChar;
    case SQL_TYPE_DATE:
      return SqlType::Date;
    case SQL_TYPE_TIME:
      return SqlType::Time;
    case SQL_TIMESTAMP:
      return SqlType::Timestamp;
    case SQL_BLOB:
      return subType == 1 ? SqlType::TextBlob : SqlType::Blob;
    case SQL_BOOLEAN:
      return SqlType::Boolean;
    default:
      return SqlType::Other;
  }
}

// Values are copied out of the message bytes with memcpy, not read through a cast pointer, which
// would break the aliasing rules and might meet a misaligned address. store() does the same in the
// other direction.
template <typename T>
T load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
void store(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Raw 12345 with scale -2 becomes 1234.5, then 123.45. Raw values beyond 2^53 may already be
// rounded by the conversion to double.
double scaled(std::int64_t raw, int scale) {
  double v = static_cast<double>(raw);
  for (int s = scale; s < 0; ++s) v /= 10;
  for (int s = 0; s < scale; ++s) v *= 10;
  return v;
}

ISC_TIMESTAMP encode(const Timestamp& t) {
  ISC_TIMESTAMP ts;
  ts.timestamp_date = util()->encodeDate(t.year, t.month, t.day);
  // The engine counts fractions of a second in ten-thousandths: 250 milliseconds are passed as
  // 2500.
  ts.timestamp_time = util()->encodeTime(t.hour, t.minute, t.second, t.millisecond * 10);
  return ts;
}

void decodeDate(ISC_DATE d, Timestamp& t) {
  unsigned y, m, day;
  util()->decodeDate(d, &y, &m, &day);
  t.year = static_cast<int>(y), t.month = static_cast<int>(m), t.day = static_cast<int>(day);
}

void decodeTime(ISC_TIME time, Timestamp& t) {
  unsigned h, m, s, fractions;
  util()->decodeTime(time, &h, &m, &s, &fractions);
  t.hour = static_cast<int>(h), t.minute = static_cast<int>(m), t.second = static_cast<int>(s);
  // Back from ten-thousandths, dropping the last digit: 2509 gives 250 milliseconds.
  t.millisecond = static_cast<int>(fractions / 10);
}

}  // namespace

// Fetched at the first call and kept for the life of the process; the language makes the
// initialization of a local static safe when threads race for it.
IMaster* master() {
  static IMaster* const m = fb_get_master_interface();
  return m;
}

IUtil* util() {
  static IUtil* const u = master()->getUtilInterface();
  return u;
}

// Takes effect for attaches that begin after it, since each guard reads the flag when it is
// constructed.
void keepProgramSignalHandlers() { programSignalHandlers = true; }

bool openedByAnotherProcess(const Error& error) { return error.has(isc_already_opened); }

bool lockConflict(const Error& error) { return error.has(isc_lock_conflict); }

ConnectionSettings ConnectionSettings::fromEnvironment(std::string database) {
  ConnectionSettings s;
  s.database = std::move(database);
  // An empty ISC_USER leaves the default user in place, but an empty ISC_PASSWORD on the next line
  // counts as a password that was set.
  if (const char* user = std::getenv("ISC_USER"); user && *user) s.user = user;
  if (const char* password = std::getenv("ISC_PASSWORD")) s.password = password;
  return s;
}

// ---------------------------------------------------------------------------------------------
// Attachment

Attachment::Attachment() = default;

Attachment::Attachment(Attachment&& other) noexcept {
  // Locked because another thread may be reading the source's core in cancelOperation().
  const std::lock_guard lock(handleMutex);
  core_ = std::move(other.core_);
}

Attachment& Attachment::operator=(Attachment&& other) noexcept {
  if (this != &other) {
    // Done before the lock is taken, because detach() locks the same mutex and std::mutex is not
    // recursive. Its error is dropped: this operator is noexcept, and the old handle has been let
    // go either way.
    if (isAttached()) {
      try {
        detach();
      } catch (const Error&) {
      }
    }
    const std::lock_guard lock(handleMutex);
    core_ = std::move(other.core_);
  }
  return *this;
}

Attachment::~Attachment() {
  if (!isAttached()) return;
  try {
    detach();
  } catch (const Error&) {
    // Nothing a destructor can report; detach() has let the handle go.
  }
}

bool connectionLost(const std::exception* error) {
  // A null pointer or an exception of another type casts to null, and the answer is then false.
  const auto* database = dynamic_cast<const Error*>(error);
  return database && errorKind(*database) == ErrorKind::ConnectionLost;
}

// Goes by code() alone, not by every code in the error. A refused login is counted with the lost
// connections.
ErrorKind errorKind(const Error& error) {
  switch (error.code()) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_att_shutdown:
    case isc_shutdown:
    case isc_io_error:
    case isc_login:
      return ErrorKind::ConnectionLost;
    case isc_unique_key_violation:
    case isc_foreign_key:
    case isc_check_constraint:
    case isc_no_dup:
      // Constraint and NullRefused are given only with at least one quoted text, so a caller that
      // gets either kind may read the first argument. Without one the error is just Other.
      return error.arguments().empty() ? ErrorKind::Other : ErrorKind::Constraint;
    case isc_not_valid:
    case isc_not_valid_for:
      return error.arguments().empty() ? ErrorKind::Other : ErrorKind::NullRefused;
    default:
      return ErrorKind::Other;
  }
}

// Works in three passes: it copies the vector with its texts converted, sets the copied texts'
// pointers and lets the library format the result, then reads codes, numbers and the system error
// from the original vector. The strings in kept must live until the formatting is done.
Error statusError(const intptr_t* vector, StatusTexts texts) {
  if (!vector) return Error("Erro desconhecido do Firebird");
  // The quoted texts go to the library's formatting already in UTF-8; the vector keeps
  // pointers into these strings.
  std::vector<std::string> kept;
  std::vector<intptr_t> converted;
  std::vector<std::string> arguments;
  bool firstError = true;
  for (const intptr_t* p = vector; *p != isc_arg_end;) {
    const intptr_t kind = *p;
    // This entry takes three slots: kind, length and pointer. It is copied as a plain string entry
    // of two, so that the converted vector is made of pairs throughout; the kept copy supplies the
    // terminating null.
    if (kind == isc_arg_cstring) {
      const std::string_view text(reinterpret_cast<const char*>(p[2]),
                                  static_cast<std::size_t>(p[1]));
      kept.push_back(statusText(text, texts));
      if (firstError) arguments.push_back(kept.back());
      converted.insert(converted.end(), {isc_arg_string, 0});
      p += 3;
      continue;
    }
    if (kind == isc_arg_string || kind == isc_arg_interpreted || kind == isc_arg_sql_state) {
      kept.push_back(statusText(reinterpret_cast<const char*>(p[1]), texts));
      if (firstError && kind == isc_arg_string) arguments.push_back(kept.back());
      converted.insert(converted.end(), {kind, 0});
      p += 2;
      continue;
    }
    // Arguments are collected only up to the second error or warning. A vector with code A,
    // "PK_X", code B, "T" gives the single argument "PK_X".
    if ((kind == isc_arg_gds || kind == isc_arg_warning) && p != vector) firstError = false;
    converted.insert(converted.end(), {p[0], p[1]});
    p += 2;
  }
  converted.push_back(isc_arg_end);
  // Strings are placed only now: kept no longer grows.
  std::size_t next = 0;
  // Every entry is a pair, so steps of two land on kinds, and the bound stops before the single
  // closing isc_arg_end. Texts were kept in vector order, so the n-th text entry takes the n-th
  // kept string.
  for (std::size_t i = 0; i + 1 < converted.size(); i += 2)
    if (converted[i] == isc_arg_string || converted[i] == isc_arg_interpreted ||
        converted[i] == isc_arg_sql_state)
      converted[i + 1] = reinterpret_cast<intptr_t>(kept[next++].c_str());

  IStatus* status = master()->getStatus();
  status->setErrors(converted.data());
  char text[4096];
  util()->formatStatus(text, sizeof text, status);
  status->dispose();
  std::vector<intptr_t> codes, numbers;
  int systemError = 0;
  bool first = true;
  for (const intptr_t* e = vector; *e != isc_arg_end; e += 2) {
    if (*e == isc_arg_gds) {
      // True only while the first code is being stored, so the numbers that follow a later code
      // are not mixed with those of the first, whose positions otherVersion() relies on.
      first = codes.empty();
      codes.push_back(e[1]);
    }
    if (*e == isc_arg_number && first) numbers.push_back(e[1]);
    if (*e == isc_arg_unix && systemError == 0) systemError = static_cast<int>(e[1]);
    // Together with the loop's step of two this skips all three slots; without it the next kind
    // would be read from the middle of an entry.
    if (*e == isc_arg_cstring) ++e;  // length, then the text
  }
  // errorHelp() needs a complete Error to ask, so one without help is built first, and a second
  // one is made from it only when there is advice to add.
  const Error plain(Error(text, std::move(codes), std::move(arguments)), std::move(numbers),
                    systemError, {});
  std::string help = errorHelp(plain);
  if (help.empty()) return plain;
  return Error(plain, plain.numbers(), systemError, std::move(help));
}

namespace {

// The library's text as the error box ends it, so that the line after it reads apart also when
// the lines are joined into one.
std::string withHelp(const std::string& text, const std::string& help) {
  if (help.empty()) return text;
  std::string out = text;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // Compared as unsigned, so that a final byte of a UTF-8 letter, negative where char is signed,
  // also gets its full stop. Letters and digits lie above '.' and get one; a text that already
  // ends in '.' does not.
  if (!out.empty() && static_cast<unsigned char>(out.back()) > '.') out += '.';
  return out + "\n" + help;
}

}  // namespace

// Starts from the engine's text and not from what(), so help is not appended twice. The base class
// is initialized before help_, so withHelp() still reads the text before it is moved away.
Error::Error(const Error& error, std::vector<std::intptr_t> numbers, int systemError,
             std::string help)
    : std::runtime_error(withHelp(error.engineText_, help)),
      engineText_(error.engineText_),
      codes_(error.codes_),
      arguments_(error.arguments_),
      numbers_(std::move(numbers)),
      systemError_(systemError),
      help_(std::move(help)) {}

Attachment Attachment::attach(const ConnectionSettings& settings) {
  XpbBuilder dpb(IXpbBuilder::DPB);
  fillDpb(dpb, settings);
  Status st(StatusTexts::Program);
  // Its destructor restores the signal state on both ways out, also when check() throws. The
  // Attachment is built only after that check, so it never holds a handle from a failed call.
  const ProgramSignalHandlers keep;
  IAttachment* handle =
      provider()->attachDatabase(&st, settings.database.c_str(), dpb.length(), dpb.buffer());
  st.check();
  Attachment a;
  a.core_ = std::make_shared<detail::AttachmentCore>();
  a.core_->handle = handle;
  return a;
}

Attachment Attachment::create(const ConnectionSettings& settings) {
  XpbBuilder dpb(IXpbBuilder::DPB);
  fillDpb(dpb, settings);
  // Gives the new database the connection's character set as its default one.
  dpb.string(isc_dpb_set_db_charset, settings.charset);
  // Sent only to turn forced writes off, which lets the operating system hold written pages back;
  // otherwise the engine's own default stands.
  if (!settings.forcedWrites) dpb.integer(isc_dpb_force_write, 0);
  Status st(StatusTexts::Program);
  const ProgramSignalHandlers keep;
  IAttachment* handle =
      provider()->createDatabase(&st, settings.database.c_str(), dpb.length(), dpb.buffer());
  st.check();
  Attachment a;
  a.core_ = std::make_shared<detail::AttachmentCore>();
  a.core_->handle = handle;
  return a;
}

bool Attachment::isAttached() const { return core_ && core_->handle; }

IAttachment* Attachment::handle() const { return core_ ? core_->handle : nullptr; }

// The handle is taken out under the lock, but the call to the server is made after it, so a slow
// detach does not hold the mutex against other threads. The object counts as detached from then
// on, even if the call fails.
void Attachment::detach() {
  if (!isAttached()) return;
  IAttachment* handle = nullptr;
  {
    const std::lock_guard lock(handleMutex);
    handle = core_->handle;
    // Statements prepared on it see the core go dark and only release their handles.
    core_->handle = nullptr;
    core_.reset();
  }
  Status st;
  handle->detach(&st);
  if (st.failed()) {
    // A successful detach gives up the reference by itself; after a failed one it is still held
    // and has to be released before check() throws.
    handle->release();
    st.check();
  }
}

void Attachment::executeImmediate(Transaction& transaction, std::string_view sql) {
  if (!isAttached()) throw Error("Banco de dados não conectado");
  Status st;
  // The four null arguments are the input and output formats and buffers: the command can take no
  // parameters and return no row. The temporary string lives until the call has returned.
  core_->handle->execute(&st, transaction.handle(), static_cast<unsigned>(sql.size()),
                         std::string(sql).c_str(), kDialect, nullptr, nullptr, nullptr, nullptr);
  st.check();
}

void Attachment::cancelOperation(Cancel kind) const {
  IAttachment* handle = nullptr;
  {
    const std::lock_guard lock(handleMutex);
    if (!core_ || !core_->handle) return;
    handle = core_->handle;
    handle->addRef();  // a detach meanwhile leaves this reference alive
  }
  // Called without the lock and on a reference of its own, so a detach in another thread neither
  // waits for the cancel nor frees the handle under it.
  Status st;
  handle->cancelOperation(&st, kind == Cancel::Raise ? fb_cancel_raise : fb_cancel_abort);
  handle->release();
  // Nothing under way to cancel is what the library answers then; any other failure leaves the
  // call under way to end by itself, which is all a cancel can promise.
}

// ---------------------------------------------------------------------------------------------
// Transaction

Transaction::Transaction(Transaction&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
  if (this != &other) {
    // The transaction held until now is rolled back, not committed. If that fails its handle is
    // only released, so that it is not lost when the next line of the assignment overwrites it.
    if (isActive()) {
      try {
        rollback();
      } catch (const Error&) {
        abandon();
      }
    }
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Transaction::~Transaction() {
  if (!isActive()) return;
  try {
    rollback();
  } catch (const Error&) {
    abandon();
  }
}

void Transaction::start(Attachment& attachment, const std::vector<std::string>& reserved) {
  // On an active transaction the call does nothing, and the list of reserved tables is then
  // ignored too.
  if (isActive()) return;
  if (!attachment.isAttached()) throw Error("Banco de dados não conectado");
  XpbBuilder tpb(IXpbBuilder::TPB);
  // Read committed with rec_version reads the last committed version of a row even while another
  // transaction is changing it. With nowait a conflicting lock is an error at once instead of a
  // wait.
  tpb.tag(isc_tpb_write);
  tpb.tag(isc_tpb_read_committed);
  tpb.tag(isc_tpb_rec_version);
  tpb.tag(isc_tpb_nowait);
  for (const std::string& table : reserved) {
    // The protected tag qualifies the table named just before it, so the two must stay together
    // and in this order. While the transaction lasts, others cannot write to the table; if one
    // already does, the start fails.
    tpb.string(isc_tpb_lock_write, table);
    tpb.tag(isc_tpb_protected);
  }
  Status st;
  handle_ = attachment.handle()->startTransaction(&st, tpb.length(), tpb.buffer());
  st.check();
}

void Transaction::commit() {
  if (!handle_) return;
  Status st;
  handle_->commit(&st);
  // Throws before the handle is cleared, so after a failed commit the transaction is still active
  // and the caller can roll it back.
  st.check();
  handle_ = nullptr;  // released by a successful commit
}

// Makes the work permanent but keeps the handle, so the transaction goes on. Unlike commit(), it
// throws when nothing is active.
void Transaction::commitRetaining() {
  if (!handle_) throw Error("Transação inativa");
  Status st;
  handle_->commitRetaining(&st);
  st.check();
}

void Transaction::rollback() {
  if (!handle_) return;
  Status st;
  handle_->rollback(&st);
  st.check();
  handle_ = nullptr;
}

void Transaction::rollbackRetaining() {
  if (!handle_) throw Error("Transação inativa");
  Status st;
  handle_->rollbackRetaining(&st);
  st.check();
}

// Drops the local reference without asking the server for anything; the last resort after a
// rollback that failed.
void Transaction::abandon() {
  if (handle_) handle_->release();
  handle_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Statement

Statement::Statement(Attachment& attachment, Transaction& transaction, std::string_view sql) {
  if (!attachment.isAttached()) throw Error("Banco de dados não conectado");
  core_ = attachment.core();
  // The names come back in the order of their positions, one for each marker in the rewritten
  // command. The position is the index shared by names_, params_ and the library's message.
  PositionalSql positional = toPositional(sql);
  names_ = std::move(positional.names);

  Status st;
  statement_ = attachment.handle()->prepare(
      &st, transaction.handle(), static_cast<unsigned>(positional.sql.size()),
      positional.sql.c_str(), kDialect, IStatement::PREPARE_PREFETCH_METADATA);
  st.check();

  // A constructor that throws does not run its destructor, so whatever was obtained up to the
  // failure is released in the catch below.
  try {
    IMessageMetadata* in = statement_->getInputMetadata(&st);
    st.check();
    const unsigned inCount = in->getCount(&st);
    if (inCount != names_.size()) {
      in->release();
      throw Error("Parâmetros do comando não conferem: " + std::string(sql));
    }
    params_.resize(inCount);
    for (unsigned i = 0; i < inCount; ++i) {
      Slot& p = params_[i];
      const unsigned type = in->getType(&st, i);
      const int scale = in->getScale(&st, i);
      p.charSet = in->getCharSet(&st, i);
      switch (type) {
        case SQL_SHORT:
        case SQL_LONG:
          // A SMALLINT parameter is widened to 32 bits, and the server checks the range when it
          // converts. Scaled numbers go as double, so 12.5 for a NUMERIC(9,2) is bound as it is
          // and not as 1250.
          p.type = scale == 0 ? SQL_LONG : SQL_DOUBLE;
          break;
        case SQL_INT64:
          p.type = scale == 0 ? SQL_INT64 : SQL_DOUBLE;
          break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
          p.type = SQL_DOUBLE;
          break;
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TIMESTAMP:
          p.type = SQL_TIMESTAMP;
          break;
        case SQL_TEXT:
        case SQL_VARYING:
          p.type = SQL_VARYING;
          p.length = in->getLength(&st, i);
          break;
        default:
          // Blobs and untyped parameters take text; the server converts it.
          p.type = SQL_VARYING;
          // With length 0 the first text that is not empty makes setText() retype the slot to the
          // size it needs.
          p.length = 0;
          p.charSet = 0;
          break;
      }
    }
    in->release();
    st.check();
    layoutParams();

    outMeta_ = statement_->getOutputMetadata(&st);
    st.check();
    const unsigned outCount = outMeta_->getCount(&st);
    columns_.resize(outCount);
    for (unsigned i = 0; i < outCount; ++i) {
      Column& c = columns_[i];
      const char* alias = outMeta_->getAlias(&st, i);
      st.check();
      c.name = alias;
      c.slot.type = outMeta_->getType(&st, i);
      c.slot.subType = outMeta_->getSubType(&st, i);
      c.slot.scale = outMeta_->getScale(&st, i);
      c.slot.length = outMeta_->getLength(&st, i);
      c.slot.charSet = outMeta_->getCharSet(&st, i);
      c.slot.offset = outMeta_->getOffset(&st, i);
      c.slot.nullOffset = outMeta_->getNullOffset(&st, i);
      c.sqlType = classify(c.slot.type, c.slot.subType, c.slot.scale);
    }
    outBuffer_.assign(outMeta_->getMessageLength(&st), 0);
    st.check();
    // No row fetched yet: every column reads NULL.
    for (const Column& c : columns_) store<short>(outBuffer_.data() + c.slot.nullOffset, -1);
  } catch (...) {
    if (inMeta_) inMeta_->release();
    if (outMeta_) outMeta_->release();
    // A successful free() gives up the reference; only after a failed one is the release needed.
    // The destructor follows the same rule for the cursor and the statement.
    Status free;
    statement_->free(&free);
    if (free.failed()) statement_->release();
    throw;
  }
}

Statement::~Statement() {
  if (isValid()) {
    // The cursor is closed before the statement it belongs to is freed.
    if (cursor_) {
      Status st;
      cursor_->close(&st);
      if (st.failed()) cursor_->release();
    }
    Status st;
    statement_->free(&st);
    if (st.failed()) statement_->release();
  } else {
    // The attachment went away and took the server side with it.
    if (cursor_) cursor_->release();
    statement_->release();
  }
  if (inMeta_) inMeta_->release();
  if (outMeta_) outMeta_->release();
}

bool Statement::isValid() const { return core_ && core_->handle; }

void Statement::requireValid() const {
  if (!isValid()) throw Error("Comando preparado numa conexão que já foi fechada");
}

// A name used more than once in the command yields all its positions, in ascending order; an
// unknown name yields an empty list.
std::vector<unsigned> Statement::positionsOf(std::string_view name) const {
  std::vector<unsigned> positions;
  for (unsigned i = 0; i < names_.size(); ++i)
    if (sameName(names_[i], name)) positions.push_back(i);
  return positions;
}

// Builds the message format from the slots' types and places the slots in a new buffer, every
// parameter NULL.
void Statement::layoutParams() {
  Status st;
  IMetadataBuilder* builder = master()->getMetadataBuilder(&st, paramCount());
  st.check();
  for (unsigned i = 0; i < params_.size(); ++i) {
    const Slot& p = params_[i];
    builder->setType(&st, i, p.type);
    switch (p.type) {
      case SQL_LONG:
        builder->setLength(&st, i, sizeof(ISC_LONG));
        break;
      case SQL_INT64:
        builder->setLength(&st, i, sizeof(ISC_INT64));
        break;
      case SQL_DOUBLE:
        builder->setLength(&st, i, sizeof(double));
        break;
      case SQL_TIMESTAMP:
        builder->setLength(&st, i, sizeof(ISC_TIMESTAMP));
        break;
      default:
        builder->setLength(&st, i, p.length);
        builder->setCharSet(&st, i, p.charSet);
        break;
    }
    // No parameter carries a scale, because the constructor gave those of scaled columns the type
    // double.
    builder->setScale(&st, i, 0);
  }
  IMessageMetadata* meta = builder->getMetadata(&st);
  builder->release();
  st.check();
  for (unsigned i = 0; i < params_.size(); ++i) {
    // The library decides where each value lies, so the offsets are read again after every layout.
    // Pointers into the previous input buffer are not valid any more.
    params_[i].offset = meta->getOffset(&st, i);
    params_[i].nullOffset = meta->getNullOffset(&st, i);
  }
  const unsigned size = meta->getMessageLength(&st);
  if (st.failed()) {
    meta->release();
    st.check();
  }
  // Replaced only when the new format is complete, so inMeta_ does not point to a released object
  // if a step above throws.
  if (inMeta_) inMeta_->release();
  inMeta_ = meta;
  inBuffer_.assign(size, 0);
  for (const Slot& p : params_) store<short>(inBuffer_.data() + p.nullOffset, -1);
}

// A value of another type than the slot holds: give the slot that type and let the server
// convert. Rare (a text for an integer parameter, a longer text); the other values survive.
void Statement::retype(unsigned position, unsigned type, unsigned length) {
  // Copies of both are needed, because layoutParams() rewrites the offsets and resets the buffer
  // with every parameter NULL.
  const std::vector<Slot> old = params_;
  const std::vector<unsigned char> oldBuffer = inBuffer_;
  Slot& p = params_[position];
  // A slot that turns into text takes character set 0, while one that already held text keeps the
  // set of its column.
  if (p.type != SQL_VARYING && type == SQL_VARYING) p.charSet = 0;
  p.type = type;
  p.length = length;
  layoutParams();
  for (unsigned i = 0; i < params_.size(); ++i) {
    // The retyped slot stays NULL; the setter that asked for the change stores the value and marks
    // it.
    if (i == position) continue;
    // A varying text takes its length plus the two-byte count in front: 10 bytes of text occupy
    // 12. The last branch, 8 bytes, serves SQL_INT64 and SQL_DOUBLE.
    const unsigned bytes = old[i].type == SQL_VARYING     ? old[i].length + 2
                           : old[i].type == SQL_LONG      ? 4
                           : old[i].type == SQL_TIMESTAMP ? sizeof(ISC_TIMESTAMP)
                                                          : 8;
    std::memcpy(inBuffer_.data() + params_[i].offset, oldBuffer.data() + old[i].offset, bytes);
    std::memcpy(inBuffer_.data() + params_[i].nullOffset, oldBuffer.data() + old[i].nullOffset,
                sizeof(short));
  }
}

// The pointer holds only until the next layoutParams(), which is why the setters call this again
// after retype().
unsigned char* Statement::paramData(unsigned position) {
  if (position >= params_.size()) throw Error("Parâmetro inexistente");
  return inBuffer_.data() + params_[position].offset;
}

void Statement::markNotNull(unsigned position) {
  store<short>(inBuffer_.data() + params_[position].nullOffset, 0);
}

void Statement::setNull(unsigned position) {
  if (position >= params_.size()) throw Error("Parâmetro inexistente");
  store<short>(inBuffer_.data() + params_[position].nullOffset, -1);
}

void Statement::setInt32(unsigned position, std::int32_t value) {
  // Called here for its range check alone, since params_[position] below is not checked; the other
  // setters begin the same way.
  paramData(position);
  switch (params_[position].type) {
    case SQL_LONG:
      store<ISC_LONG>(paramData(position), value);
      break;
    case SQL_INT64:
      store<ISC_INT64>(paramData(position), value);
      break;
    case SQL_DOUBLE:
      store<double>(paramData(position), value);
      break;
    case SQL_VARYING: {
      // The longest value, -2147483648, takes 11 characters.
      char digits[16];
      const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
      setText(position, std::string_view(digits, end - digits));
      // setText() has already marked the parameter as not NULL, and may have moved the buffer.
      return;
    }
    default:
      retype(position, SQL_LONG, sizeof(ISC_LONG));
      store<ISC_LONG>(paramData(position), value);
      break;
  }
  markNotNull(position);
}

void Statement::setInt64(unsigned position, std::int64_t value) {
  paramData(position);
  switch (params_[position].type) {
    case SQL_INT64:
      store<ISC_INT64>(paramData(position), value);
      break;
    case SQL_DOUBLE:
      store<double>(paramData(position), static_cast<double>(value));
      break;
    default:
      // A 32-bit, text or timestamp slot becomes a 64-bit one, so the value is sent whole and the
      // server decides whether the column can hold it.
      retype(position, SQL_INT64, sizeof(ISC_INT64));
      store<ISC_INT64>(paramData(position), value);
      break;
  }
  markNotNull(position);
}

void Statement::setDouble(unsigned position, double value) {
  paramData(position);
  // The change lasts beyond this value: a later setInt32() finds a double slot and stores into it,
  // exactly, since a double holds every 32-bit integer.
  if (params_[position].type != SQL_DOUBLE) retype(position, SQL_DOUBLE, sizeof(double));
  store<double>(paramData(position), value);
  markNotNull(position);
}

void Statement::setText(unsigned position, std::string_view utf8) {
  paramData(position);
  Slot* p = &params_[position];
  // Converted text is never longer than its UTF-8 bytes: one that fits in bytes is written
  // without counting its characters first.
  if (p->type != SQL_VARYING || p->length < utf8.size()) {
    const std::size_t bytes = win1252Length(utf8);
    // The count in front of the text has 16 bits, and its own two bytes are allowed for: at most
    // 65533 bytes of text.
    if (bytes > std::numeric_limits<unsigned short>::max() - 2)
      throw Error("Texto longo demais para um parâmetro");
    if (p->type != SQL_VARYING || p->length < bytes) {
      // Too long for the column: send it whole and let the server say so.
      retype(position, SQL_VARYING, std::max<unsigned>(static_cast<unsigned>(bytes), 32));
      p = &params_[position];
    }
  }
  unsigned char* data = inBuffer_.data() + p->offset;
  // The text goes after the two-byte count, which is written next with the length that the
  // conversion returned.
  const std::size_t bytes = utf8ToWin1252(utf8, reinterpret_cast<char*>(data + 2));
  store<unsigned short>(data, static_cast<unsigned short>(bytes));
  markNotNull(position);
}

void Statement::setTimestamp(unsigned position, const Timestamp& value) {
  paramData(position);
  // Date and time parameters were given this type by the constructor as well, so they need no
  // retype; the server takes the part it wants.
  if (params_[position].type != SQL_TIMESTAMP)
    retype(position, SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP));
  store<ISC_TIMESTAMP>(paramData(position), encode(value));
  markNotNull(position);
}

template <typename Set>
void Statement::bindByName(std::string_view name, Set set) {
  bool found = false;
  // Does not stop at the first match: in "a = :x or b = :x" both positions must get the value.
  for (unsigned p = 0; p < names_.size(); ++p) {
    if (!sameName(names_[p], name)) continue;
    set(p);
    found = true;
  }
  if (!found) throw Error("Parameter '" + std::string(name) + "' not found");
}

void Statement::bindNull(std::string_view name) {
  bindByName(name, [&](unsigned p) { setNull(p); });
}

void Statement::bindInt32(std::string_view name, std::int32_t value) {
  bindByName(name, [&](unsigned p) { setInt32(p, value); });
}

void Statement::bindDouble(std::string_view name, double value) {
  bindByName(name, [&](unsigned p) { setDouble(p, value); });
}

void Statement::bindText(std::string_view name, std::string_view utf8) {
  bindByName(name, [&](unsigned p) { setText(p, utf8); });
}

void Statement::bindTimestamp(std::string_view name, const Timestamp& value) {
  bindByName(name, [&](unsigned p) { setTimestamp(p, value); });
}

void Statement::execute(Transaction& transaction) {
  requireValid();
  if (!transaction.isActive()) throw Error("Transação inativa");
  Status st;
  // The input buffer is left as it is, so values not bound again are sent unchanged the next time.
  // The null output arguments mean that no row comes back; a query goes through openCursor().
  statement_->execute(&st, transaction.handle(), inMeta_, inBuffer_.data(), nullptr, nullptr);
  st.check();
}

void Statement::openCursor(Transaction& transaction) {
  requireValid();
  if (!transaction.isActive()) throw Error("Transação inativa");
  // Ends the previous run's cursor first, otherwise its pointer would be overwritten below and its
  // reference lost.
  closeCursor();
  Status st;
  cursor_ =
      statement_->openCursor(&st, transaction.handle(), inMeta_, inBuffer_.data(), outMeta_, 0);
  st.check();
}

bool Statement::fetch() {
  if (!cursor_) throw Error("Cursor fechado");
  requireValid();
  Status st;
  // Each row is written over the one before it, so views obtained from getBytes() must be used or
  // copied before the next fetch.
  const int result = cursor_->fetchNext(&st, outBuffer_.data());
  st.check();
  return result == IStatus::RESULT_OK;
}

void Statement::closeCursor() {
  if (!cursor_) return;
  // Cleared before the close, so the statement counts as having no cursor whatever the close
  // returns, and a second call does nothing.
  IResultSet* cursor = std::exchange(cursor_, nullptr);
  if (!isValid()) {
    cursor->release();
    return;
  }
  Status st;
  cursor->close(&st);
  if (st.failed()) {
    // Its transaction ended under it; the server already dropped it.
    cursor->release();
  }
}

int Statement::columnIndex(std::string_view name) const {
  // With two columns of the same name only the first is found; the other can be read by its
  // number.
  for (unsigned i = 0; i < columns_.size(); ++i)
    if (sameName(columns_[i].name, name)) return static_cast<int>(i);
  return -1;
}

const unsigned char* Statement::columnData(unsigned column) const {
  if (column >= columns_.size()) throw Error("Coluna inexistente");
  return outBuffer_.data() + columns_[column].slot.offset;
}

bool Statement::isNull(unsigned column) const {
  if (column >= columns_.size()) throw Error("Coluna inexistente");
  // The getters do not consult this flag, so a caller that must tell NULL from a value asks here
  // first.
  return load<short>(outBuffer_.data() + columns_[column].slot.nullOffset) != 0;
}

std::int64_t Statement::getInt64(unsigned column) const {
  const unsigned char* data = columnData(column);
  const Slot& s = columns_[column].slot;
  std::int64_t raw;
  switch (s.type) {
    case SQL_SHORT:
      raw = load<ISC_SHORT>(data);
      break;
    case SQL_LONG:
      raw = load<ISC_LONG>(data);
      break;
    case SQL_INT64:
      raw = load<ISC_INT64>(data);
      break;
    case SQL_BOOLEAN:
      return load<FB_BOOLEAN>(data) ? 1 : 0;
    case SQL_FLOAT:
      return static_cast<std::int64_t>(load<float>(data));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return static_cast<std::int64_t>(load<double>(data));
    default:
      throw Error("A coluna " + columns_[column].name + " não é numérica");
  }
  // Drops the decimals toward zero: raw 1299 with scale -2 goes to 129 and then 12, and -1299
  // gives -12. A positive scale multiplies instead.
  for (int k = s.scale; k < 0; ++k) raw /= 10;
  for (int k = 0; k < s.scale; ++k) raw *= 10;
  return raw;
}

double Statement::getDouble(unsigned column) const {
  const unsigned char* data = columnData(column);
  const Slot& s = columns_[column].slot;
  switch (s.type) {
    case SQL_SHORT:
      // Unlike getInt64(), the decimals are kept: raw 1299 with scale -2 reads as 12.99.
      return scaled(load<ISC_SHORT>(data), s.scale);
    case SQL_LONG:
      return scaled(load<ISC_LONG>(data), s.scale);
    case SQL_INT64:
      return scaled(load<ISC_INT64>(data), s.scale);
    case SQL_FLOAT:
      return load<float>(data);
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return load<double>(data);
    default:
      throw Error("A coluna " + columns_[column].name + " não é numérica");
  }
}

std::string Statement::getText(unsigned column) const {
  // Throws for a column number out of range or a column that is not text, so the index on the next
  // line is valid.
  const std::string_view bytes = getBytes(column);
  if (columns_[column].slot.charSet == 1) return std::string(bytes);  // OCTETS: raw bytes
  return win1252ToUtf8(bytes);
}

// Returns a view into the row buffer, not a copy, in the bytes the server sent. CHAR values come
// padded to the column's length and lose all their trailing blanks, so one of blanks alone reads
// as empty; VARCHAR values keep theirs.
std::string_view Statement::getBytes(unsigned column) const {
  const unsigned char* data = columnData(column);
  const Slot& s = columns_[column].slot;
  std::string_view bytes;
  if (s.type == SQL_VARYING) {
    bytes = std::string_view(reinterpret_cast<const char*>(data + 2), load<unsigned short>(data));
  } else if (s.type == SQL_TEXT) {
    bytes = std::string_view(reinterpret_cast<const char*>(data), s.length);
    while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
  } else {
    throw Error("A coluna " + columns_[column].name + " não é texto");
  }
  return bytes;
}

Timestamp Statement::getTimestamp(unsigned column) const {
  const unsigned char* data = columnData(column);
  // A DATE column sets only the date fields and a TIME column only the time fields; the others
  // keep the defaults of Timestamp.
  Timestamp t;
  switch (columns_[column].slot.type) {
    case SQL_TIMESTAMP: {
      const auto ts = load<ISC_TIMESTAMP>(data);
      decodeDate(ts.timestamp_date, t);
      decodeTime(ts.timestamp_time, t);
      break;
    }
    case SQL_TYPE_DATE:
      decodeDate(load<ISC_DATE>(data), t);
      break;
    case SQL_TYPE_TIME:
      decodeTime(load<ISC_TIME>(data), t);
      break;
    default:
      throw Error("A coluna " + columns_[column].name + " não é data");
  }
  return t;
}

}  // namespace exporta::fb
