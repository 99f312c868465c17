#include "export/target/target_database.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "export/target/target_database_handles.h"
#include "platform/firebird/database_path.h"
#include "platform/firebird/file_holder.h"
#include "platform/firebird/sql_params.h"

namespace exporta {

void bindValue(fb::Statement& statement, unsigned position, const Value& value) {
  switch (value.index()) {
    case 0:
      statement.setNull(position);
      break;
    case 1:
      statement.setInt32(position, std::get<std::int32_t>(value));
      break;
    case 2:
      statement.setDouble(position, std::get<double>(value));
      break;
    case 3:
      statement.setText(position, std::get<std::string>(value));
      break;
    case 4: {
      const DateTime& d = std::get<DateTime>(value);
      statement.setTimestamp(position,
                             {d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond});
      break;
    }
  }
}

Value columnValue(const fb::Statement& statement, unsigned column) {
  if (statement.isNull(column)) return std::monostate{};
  switch (statement.columnType(column)) {
    case fb::SqlType::SmallInt:
    case fb::SqlType::Integer:
    case fb::SqlType::Boolean:
      return static_cast<std::int32_t>(statement.getInt64(column));
    case fb::SqlType::BigInt: {
      // count(*) and friends come back as BIGINT; most fit an integer.
      const std::int64_t v = statement.getInt64(column);
      if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<std::int32_t>(v);
      return static_cast<double>(v);
    }
    case fb::SqlType::Float:
    case fb::SqlType::Double:
    case fb::SqlType::Numeric:
      return statement.getDouble(column);
    case fb::SqlType::Char:
    case fb::SqlType::VarChar:
      return statement.getText(column);
    case fb::SqlType::Date:
    case fb::SqlType::Time:
    case fb::SqlType::Timestamp: {
      const fb::Timestamp t = statement.getTimestamp(column);
      return DateTime{t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond};
    }
    default:
      throw fb::Error("Tipo de coluna não suportado: " + statement.columnName(column));
  }
}

std::string literalParameter(std::string_view name) {
  return "cast(:" + std::string(name) + " as varchar(32765) character set " +
         fb::ConnectionSettings{}.charset + ")";
}

namespace {

// A statement of the caller's on the one transaction. It keeps the handles alive, so a query
// that outlives a reconnect, or the database object itself, fails with a message instead of
// touching a dead connection.
class FirebirdQuery : public Query {
 public:
  FirebirdQuery(std::shared_ptr<TargetDatabase::Handles> handles, const std::string& sql)
      : handles_(std::move(handles)),
        statement_(handles_->attachment, handles_->transaction, sql) {}

  void bind(std::string_view param, const Value& value) override {
    bool found = false;
    for (unsigned p = 0; p < statement_.paramCount(); ++p) {
      if (!fb::sameName(statement_.paramName(p), param)) continue;
      found = true;
      bindValue(statement_, p, value);
    }
    if (!found) throw fb::Error("Parameter '" + std::string(param) + "' not found");
  }

  void execute() override {
    ready();
    statement_.execute(handles_->transaction);
  }

  bool open() override {
    ready();
    statement_.openCursor(handles_->transaction);
    try {
      hasRow_ = statement_.fetch();
    } catch (...) {
      hasRow_ = false;
      statement_.closeCursor();
      throw;
    }
    statement_.closeCursor();  // the row buffer keeps the first row
    return hasRow_;
  }

  void forEachRow(const std::function<void()>& onRow) override {
    ready();
    statement_.openCursor(handles_->transaction);
    try {
      while ((hasRow_ = statement_.fetch())) onRow();
    } catch (...) {
      hasRow_ = false;
      statement_.closeCursor();
      throw;
    }
    statement_.closeCursor();
  }

  Value column(std::string_view name) const override {
    const int column = statement_.columnIndex(name);
    if (column < 0) throw DatasetError("qraux: Field '" + std::string(name) + "' not found");
    if (!hasRow_) return std::monostate{};
    return columnValue(statement_, static_cast<unsigned>(column));
  }

  std::optional<std::string_view> storedText(std::string_view name) const override {
    const int column = statement_.columnIndex(name);
    if (column < 0) throw DatasetError("qraux: Field '" + std::string(name) + "' not found");
    if (!hasRow_ || statement_.isNull(static_cast<unsigned>(column))) return std::nullopt;
    return statement_.getBytes(static_cast<unsigned>(column));
  }

 private:
  void ready() {
    if (!statement_.isValid()) throw fb::Error("Comando preparado numa conexão que já foi fechada");
    if (handles_->owner) handles_->owner->runWaitingWrite();
    // Same connection: the transaction may have ended since (close commits it).
    if (!handles_->transaction.isActive()) handles_->transaction.start(handles_->attachment);
  }

  std::shared_ptr<TargetDatabase::Handles> handles_;
  fb::Statement statement_;
  bool hasRow_ = false;
};

}  // namespace

namespace {

// The USER_SESSION variables that mark the connection of a run: who it is, set before it
// reserves the tables, so that a run its reservation refuses always finds it; and, once the
// reservation is its own, that it holds it, which tells it from another run refused meanwhile.
constexpr const char* kRunMark = "EXPORTA_CONVERSAO";
constexpr const char* kHeldMark = "EXPORTA_CONVERSAO_RESERVA";

// This process as another run will name it: program, process number and machine.
std::string thisProcess() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string who =
      std::string(program_invocation_short_name) + " (PID " + std::to_string(getpid()) + ")";
  if (host[0]) who += std::string(" na máquina ") + host;
  return who;
}

std::string inUseMessage(const std::string& database, const std::string& holder) {
  std::string text = "Outra conversão está usando a base de dados '" + database + "'";
  if (!holder.empty()) text += ": " + holder;
  return text + ". Nada foi alterado; espere que ela termine e tente de novo.";
}

// The embedded engine's refusal of a file another process has open, with that process as the
// file's lock names it: a run of this program, or any other program (the shop's system, isql).
std::string openFileMessage(const std::string& database, const std::string& holder) {
  if (holder.empty() || holder.rfind("exporta", 0) == 0) return inUseMessage(database, holder);
  return "Outro programa está com a base de dados '" + database + "' aberta: " + holder +
         ". Nada foi alterado; feche-o e tente de novo.";
}

// How long a stop request may stand before the call under way is cancelled, and again before
// the connection is cut.
constexpr auto kStopGrace = std::chrono::milliseconds(1500);

// An attach has no handle to cancel until it returns, and a server that stopped answering may
// never let it return: it runs on a thread of its own that a stop leaves behind once the request
// has stood as long as a stalled call is given. Left behind, the thread lets go of whatever
// attachment it gets in the end.
fb::Attachment attachUnlessStopped(const fb::ConnectionSettings& settings,
                                   const std::atomic<int>& stopRequest, const std::string& name) {
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    fb::Attachment attachment;
    std::exception_ptr error;
  };
  const auto pending = std::make_shared<Pending>();
  std::thread([pending, settings] {
    fb::Attachment attachment;
    std::exception_ptr error;
    try {
      attachment = fb::Attachment::attach(settings);
    } catch (...) {
      error = std::current_exception();
    }
    std::unique_lock lock(pending->mutex);
    if (pending->abandoned) return;  // the attachment detaches as it goes
    pending->attachment = std::move(attachment);
    pending->error = error;
    pending->finished = true;
    pending->done.notify_all();
  }).detach();

  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> askedAt;
  std::unique_lock lock(pending->mutex);
  while (!pending->done.wait_for(lock, std::chrono::milliseconds(100),
                                 [&] { return pending->finished; })) {
    if (stopRequest.load() == 0) {
      askedAt.reset();
      continue;
    }
    if (!askedAt) askedAt = Clock::now();
    if (Clock::now() - *askedAt < 2 * kStopGrace) continue;
    pending->abandoned = true;
    throw fb::Error("A conexão com a base de dados '" + name +
                    "' foi abandonada: o programa foi interrompido enquanto esperava por ela.");
  }
  if (pending->error) std::rethrow_exception(pending->error);
  return std::move(pending->attachment);
}

}  // namespace

struct TargetDatabase::Impl {
  std::string databaseName;
  std::shared_ptr<Handles> handles = std::make_shared<Handles>();
  std::vector<std::unique_ptr<Dataset>> datasets;
  std::unique_ptr<fb::Statement> markRow, undoRow;
  // A batched row under way (beginRow): whether it is marked, and its first write while it
  // waits, with the place that write was made at.
  bool rowOpen = false;
  bool rowMarked = false;
  fb::Statement* waiting = nullptr;
  Assigning waitingAt;
  bool reserved = false;

  // The stop watcher (cancelWhenStopStalls), and the request it watches.
  const std::atomic<int>* stopRequest = nullptr;
  std::thread watcher;
  std::mutex watchMutex;
  std::condition_variable watchWake;
  bool quitWatching = false;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> stopDealtWith{false};

  void stopWatching() {
    if (!watcher.joinable()) return;
    {
      const std::lock_guard lock(watchMutex);
      quitWatching = true;
    }
    watchWake.notify_all();
    watcher.join();
  }

  // The run that holds the database, as the database knows it; empty when it cannot tell
  // (the user may see only its own connections, or the holder is no run of this program).
  std::string holder();
  // Sets or, with no value, removes one of the marks, in the transaction under way.
  void mark(const char* name, const std::optional<std::string>& value);
  std::map<std::string, std::vector<std::string>> constraintFields;

  void releaseDatasets() {
    waiting = nullptr;
    rowOpen = rowMarked = false;
    constraintFields.clear();  // the next connection may be to another database
    for (auto& d : datasets) d->release();
    markRow.reset();
    undoRow.reset();
  }

  void run(std::unique_ptr<fb::Statement>& statement, const char* sql) {
    Handles& h = *handles;
    if (!statement || !statement->isValid())
      statement = std::make_unique<fb::Statement>(h.attachment, h.transaction, sql);
    statement->execute(h.transaction);
  }
};

TargetDatabase::TargetDatabase(const RegionalSettings& regional, std::string databaseName)
    : impl_(std::make_unique<Impl>()) {
  impl_->databaseName = std::move(databaseName);
  impl_->handles->owner = this;
  for (const TableDef& def : tableDefinitions())
    impl_->datasets.push_back(std::make_unique<Dataset>(*this, def, regional));
}

TargetDatabase::~TargetDatabase() {
  // Whatever the owner did not commit is not wanted; errors have nowhere to go here.
  impl_->releaseDatasets();
  Handles& h = *impl_->handles;
  h.owner = nullptr;
  try {
    h.transaction.rollback();
  } catch (const fb::Error&) {
    h.transaction.abandon();
  }
  try {
    h.attachment.detach();
  } catch (const fb::Error&) {
  }
  // Only now: a stop while the rollback or the detach wait on the server still ends the wait.
  impl_->stopWatching();
}

void TargetDatabase::setDatabaseName(std::string path) { impl_->databaseName = std::move(path); }

const std::string& TargetDatabase::databaseName() const { return impl_->databaseName; }

bool TargetDatabase::isConnected() const { return impl_->handles->attachment.isAttached(); }

bool TargetDatabase::inTransaction() const { return impl_->handles->transaction.isActive(); }

void TargetDatabase::open() {
  if (isConnected()) return;
  Impl& m = *impl_;
  const auto settings = fb::ConnectionSettings::fromEnvironment(m.databaseName);
  try {
    if (m.stopRequest) {
      m.handles->attachment = attachUnlessStopped(settings, *m.stopRequest, m.databaseName);
    } else {
      m.handles->attachment = fb::Attachment::attach(settings);
    }
  } catch (const fb::Error& e) {
    if (m.stopRequest && m.stopRequest->load() != 0) m.cancelled = true;
    // The embedded engine of another process has the file: who it is, the file's lock tells.
    if (fb::openedByAnotherProcess(e)) {
      const std::string& name = m.databaseName;
      throw DatabaseInUse(
          openFileMessage(name, fb::isServerPath(name) ? "" : fb::fileLockHolder(name)));
    }
    throw;
  }
}

void TargetDatabase::startTransaction() {
  if (inTransaction()) return;
  open();
  impl_->handles->transaction.start(impl_->handles->attachment);
}

void TargetDatabase::ensureConnected() {
  if (isConnected() && inTransaction()) return;
  open();
  startTransaction();
}

void TargetDatabase::close() {
  Handles& h = *impl_->handles;
  if (!isConnected()) {
    impl_->releaseDatasets();
    return;
  }
  h.transaction.commit();  // an error leaves everything open, as it was
  impl_->reserved = false;
  impl_->releaseDatasets();
  h.attachment.detach();
}

void TargetDatabase::closeSequence() {
  Handles& h = *impl_->handles;
  Dataset& produto = dataset("qrproduto");
  produto.cancel();
  produto.close();
  try {
    if (h.transaction.isActive()) {
      if (isConnected())
        h.transaction.rollback();
      else
        h.transaction.abandon();
    }
  } catch (const fb::Error&) {
    // The connection is gone with whatever it held: let go of it all, then report why.
    impl_->reserved = false;
    h.transaction.abandon();
    impl_->releaseDatasets();
    try {
      h.attachment.detach();
    } catch (const fb::Error&) {
    }
    throw;
  }
  impl_->reserved = false;
  impl_->releaseDatasets();
  h.attachment.detach();
}

void TargetDatabase::commitRetaining() { impl_->handles->transaction.commitRetaining(); }

void TargetDatabase::rollbackRetaining() { impl_->handles->transaction.rollbackRetaining(); }

std::string TargetDatabase::Impl::holder() {
  Handles& h = *handles;
  fb::Statement query(h.attachment, h.transaction,
                      "select a.MON$REMOTE_PROCESS, a.MON$REMOTE_PID, a.MON$REMOTE_HOST, "
                      "a.MON$REMOTE_ADDRESS, v.MON$VARIABLE_VALUE "
                      "from MON$CONTEXT_VARIABLES v join MON$ATTACHMENTS a "
                      "on a.MON$ATTACHMENT_ID = v.MON$ATTACHMENT_ID "
                      "where v.MON$VARIABLE_NAME = :NAME "
                      "and v.MON$ATTACHMENT_ID <> current_connection "
                      "order by (select count(*) from MON$CONTEXT_VARIABLES h "
                      "where h.MON$ATTACHMENT_ID = v.MON$ATTACHMENT_ID "
                      "and h.MON$VARIABLE_NAME = :HELD) desc");
  query.bindText("NAME", kRunMark);
  query.bindText("HELD", kHeldMark);
  query.openCursor(h.transaction);
  std::string who;
  if (query.fetch()) {
    // A server knows the client's process and machine; the embedded engine knows nothing of
    // them, and the run's own mark tells instead.
    const auto text = [&](unsigned column) {
      return query.isNull(column) ? std::string() : query.getText(column);
    };
    if (!query.isNull(1)) {
      std::string process = text(0);
      process.erase(0, process.find_last_of("/\\") + 1);
      who = process + " (PID " + std::to_string(query.getInt64(1)) + ")";
      if (const std::string host = text(2); !host.empty()) who += " na máquina " + host;
    } else {
      who = text(4);
    }
    // "127.0.0.1/53146": the machine, then the port it spoke from.
    if (std::string address = text(3); !address.empty())
      who += ", endereço " + address.substr(0, address.find('/'));
  }
  query.closeCursor();
  return who;
}

void TargetDatabase::Impl::mark(const char* name, const std::optional<std::string>& value) {
  Handles& h = *handles;
  fb::Statement statement(h.attachment, h.transaction,
                          "select rdb$set_context('USER_SESSION', :NAME, :WHO) from rdb$database");
  statement.bindText("NAME", name);
  if (value)
    statement.bindText("WHO", *value);
  else
    statement.bindNull("WHO");
  statement.openCursor(h.transaction);
  statement.fetch();
  statement.closeCursor();
}

void TargetDatabase::reserveForRun(const std::vector<std::string>& tables) {
  Impl& m = *impl_;
  if (m.reserved && inTransaction()) return;
  ensureConnected();
  Handles& h = *m.handles;
  std::vector<std::string> present;
  {
    fb::Statement exists(h.attachment, h.transaction,
                         "select 1 from RDB$RELATIONS where RDB$RELATION_NAME = :NAME");
    for (const std::string& table : tables) {
      exists.bindText("NAME", table);
      exists.openCursor(h.transaction);
      if (exists.fetch()) present.push_back(table);
      exists.closeCursor();
    }
  }
  m.mark(kRunMark, thisProcess());
  h.transaction.commit();
  try {
    h.transaction.start(h.attachment, present);
  } catch (const fb::Error& e) {
    std::string holder;
    try {
      h.transaction.start(h.attachment);
      m.mark(kRunMark, std::nullopt);
      // Who holds it is a courtesy: the refusal stands without it.
      if (fb::lockConflict(e)) holder = m.holder();
    } catch (const fb::Error&) {
      // The connection that failed to reserve takes its mark with it.
    }
    if (!fb::lockConflict(e)) throw;
    throw DatabaseInUse(inUseMessage(m.databaseName, holder));
  }
  m.reserved = true;
  m.mark(kHeldMark, "1");
}

bool TargetDatabase::reservedForRun() const { return impl_->reserved && inTransaction(); }

void TargetDatabase::releaseRun() {
  Impl& m = *impl_;
  if (!m.reserved) return;
  Handles& h = *m.handles;
  m.reserved = false;
  if (!isConnected()) return;
  m.mark(kHeldMark, std::nullopt);
  m.mark(kRunMark, std::nullopt);
  h.transaction.commit();
  h.transaction.start(h.attachment);
}

void TargetDatabase::cancelWhenStopStalls(const std::atomic<int>& stopRequest) {
  Impl& m = *impl_;
  if (m.watcher.joinable()) return;
  m.stopRequest = &stopRequest;
  m.watcher = std::thread([&m, &stopRequest] {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m.watchMutex);
    std::optional<Clock::time_point> askedAt;
    int cancels = 0;  // 1: the call was cancelled; 2: the connection was cut
    while (!m.quitWatching) {
      m.watchWake.wait_for(lock, std::chrono::milliseconds(100));
      if (stopRequest.load() == 0) {
        askedAt.reset();
        cancels = 0;
        m.stopDealtWith = false;
        continue;
      }
      // The run has stopped: nothing waits for the database on the request's account.
      if (m.stopDealtWith) continue;
      if (!askedAt) askedAt = Clock::now();
      if (cancels == 2 || Clock::now() - *askedAt < kStopGrace * (cancels + 1)) continue;
      ++cancels;
      lock.unlock();
      m.cancelled = true;
      m.handles->attachment.cancelOperation(cancels == 1 ? fb::Attachment::Cancel::Raise
                                                         : fb::Attachment::Cancel::Abort);
      lock.lock();
    }
  });
}

bool TargetDatabase::operationCancelled() const { return impl_->cancelled; }

void TargetDatabase::stopDealtWith() { impl_->stopDealtWith = true; }

void TargetDatabase::markRow() { impl_->run(impl_->markRow, "SAVEPOINT EXPORTA_LINHA"); }

void TargetDatabase::undoRow() {
  impl_->run(impl_->undoRow, "ROLLBACK TO SAVEPOINT EXPORTA_LINHA");
}

void TargetDatabase::beginRow() {
  Impl& m = *impl_;
  m.rowOpen = true;
  m.rowMarked = false;
  m.waiting = nullptr;
}

void TargetDatabase::write(fb::Statement& statement) {
  Impl& m = *impl_;
  if (m.rowOpen && !m.rowMarked) {
    m.waiting = &statement;
    m.waitingAt = assigning;
    return;
  }
  ensureConnected();
  statement.execute(impl_->handles->transaction);
}

void TargetDatabase::runWaitingAtItsPlace() {
  Impl& m = *impl_;
  fb::Statement& statement = *std::exchange(m.waiting, nullptr);
  assigning = m.waitingAt;
  ensureConnected();
  statement.execute(m.handles->transaction);
}

void TargetDatabase::runWaitingWrite() {
  if (!impl_->waiting) return;
  markRow();
  impl_->rowMarked = true;
  // The row goes on from where it is.
  const Assigning now = assigning;
  runWaitingAtItsPlace();
  assigning = now;
}

void TargetDatabase::runWaitingWriteOf(const Dataset& dataset) {
  if (impl_->waiting && impl_->waitingAt.dataset == &dataset) runWaitingWrite();
}

const std::vector<std::string>& TargetDatabase::constraintFields(const std::string& name) {
  auto& known = impl_->constraintFields;
  if (const auto it = known.find(name); it != known.end()) return it->second;
  std::vector<std::string> fields;
  // A key's index, a unique index of its own, or the columns a CHECK's triggers read.
  static const char* const queries[] = {
      "select s.rdb$field_name campo from rdb$relation_constraints c join rdb$index_segments s "
      "on s.rdb$index_name = c.rdb$index_name where c.rdb$constraint_name = :nome "
      "order by s.rdb$field_position",
      "select s.rdb$field_name campo from rdb$index_segments s where s.rdb$index_name = :nome "
      "order by s.rdb$field_position",
      "select distinct d.rdb$field_name campo from rdb$check_constraints c "
      "join rdb$dependencies d on d.rdb$dependent_name = c.rdb$trigger_name "
      "and d.rdb$depended_on_type = 0 and d.rdb$field_name is not null "
      "where c.rdb$constraint_name = :nome",
  };
  try {
    for (const char* sql : queries) {
      auto query = prepare(sql);
      query->bind("nome", name);
      query->forEachRow([&] {
        const Value value = query->column("campo");
        if (const auto* field = std::get_if<std::string>(&value)) {
          std::string trimmed = *field;
          while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
          if (std::find(fields.begin(), fields.end(), trimmed) == fields.end())
            fields.push_back(trimmed);
        }
      });
      if (!fields.empty()) break;
    }
  } catch (const std::exception&) {
    // The place then names the constraint alone; the error itself is what the user needs.
    return known.emplace(name, std::vector<std::string>{}).first->second;
  }
  return known.emplace(name, std::move(fields)).first->second;
}

void TargetDatabase::endRow() {
  impl_->rowOpen = impl_->rowMarked = false;
  if (impl_->waiting) runWaitingAtItsPlace();
}

void TargetDatabase::abandonRow() {
  Impl& m = *impl_;
  m.waiting = nullptr;
  m.rowOpen = false;
  if (std::exchange(m.rowMarked, false)) undoRow();
}

Dataset& TargetDatabase::dataset(std::string_view name) {
  for (auto& d : impl_->datasets)
    if (fb::sameName(d->name(), name)) return *d;
  throw std::out_of_range("unknown dataset: " + std::string(name));
}

std::unique_ptr<Query> TargetDatabase::prepare(const std::string& sql) {
  ensureConnected();
  return std::make_unique<FirebirdQuery>(impl_->handles, sql);
}

void TargetDatabase::execute(const std::string& sql) { prepare(sql)->execute(); }

TargetDatabase::Handles& TargetDatabase::handles() { return *impl_->handles; }

}  // namespace exporta
