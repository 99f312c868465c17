#pragma once

// A small RAII layer over the Firebird OO API: attachments, transactions and statements with
// named parameters. Texts are UTF-8 here and Windows-1252 on the wire.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class IAttachment;
class IMaster;
class IMessageMetadata;
class IResultSet;
class IStatement;
class IStatus;
class ITransaction;
class IUtil;
}  // namespace Firebird

namespace exporta::fb {

// An error the client library reported, with its own text, or one of this layer's. For the
// errors a technician meets (login, network, file, another on-disk version, a file or rows in
// use, a full disk) what() adds a line in Portuguese on what it means and what to do, after the
// library's text, which stays whole.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, std::intptr_t code = 0,
                 std::vector<std::string> arguments = {})
      : std::runtime_error(message), engineText_(message), arguments_(std::move(arguments)) {
    if (code) codes_.push_back(code);
  }
  Error(const std::string& message, std::vector<std::intptr_t> codes,
        std::vector<std::string> arguments = {})
      : std::runtime_error(message),
        engineText_(message),
        codes_(std::move(codes)),
        arguments_(std::move(arguments)) {}
  // The first ISC error code (isc_io_error...); 0 for errors raised by this layer.
  std::intptr_t code() const { return codes_.empty() ? 0 : codes_.front(); }
  // Whether the code is anywhere in the library's status: the first one is often a general
  // one (isc_io_error) and the one that tells why comes later.
  bool has(std::intptr_t code) const {
    for (std::intptr_t c : codes_)
      if (c == code) return true;
    return false;
  }
  // The texts the first error quotes (a constraint's name, its table), in UTF-8.
  const std::vector<std::string>& arguments() const { return arguments_; }
  // The numbers the first error quotes (the on-disk versions found and supported).
  const std::vector<std::intptr_t>& numbers() const { return numbers_; }
  // The operating system's error number the status carries (ENOENT, ENOSPC), 0 when none.
  int systemError() const { return systemError_; }
  // The library's text alone, and the line that explains it ("" when none does).
  const std::string& engineText() const { return engineText_; }
  const std::string& help() const { return help_; }

  // The error with its numbers, and the explaining line after its text.
  Error(const Error& error, std::vector<std::intptr_t> numbers, int systemError, std::string help);

 private:
  std::string engineText_;
  std::vector<std::intptr_t> codes_;
  std::vector<std::string> arguments_;
  std::vector<std::intptr_t> numbers_;
  int systemError_ = 0;
  std::string help_;
};

// What an error means, for the callers that act on it.
// The file is open in another process's embedded engine, which lets no second process in.
bool openedByAnotherProcess(const Error& error);
// A reservation or a write met another transaction's reservation; without waiting, at once.
bool lockConflict(const Error& error);

// What an error of the database is about, as far as a run's place is concerned.
enum class ErrorKind {
  Other,
  ConnectionLost,  // the database does not open or no longer answers
  Constraint,      // a key, unique index, foreign key or CHECK refused a row: arguments()[0]
  NullRefused,     // a column refused NULL: arguments()[0] names it
};
ErrorKind errorKind(const Error& error);
// Whether an error is the database's own connection going or never coming: no legacy cell, row
// or commit is to blame.
bool connectionLost(const std::exception* error);

// Where the texts of a status vector come from: the connection's code page (values, and names
// the engine quotes back), or the program's own UTF-8 (a database path at attach).
enum class StatusTexts { Connection, Program };

// The error of a status vector, its text formatted by the client library and every quoted text
// in UTF-8 (a text that is not well-formed UTF-8 is read as the connection's code page).
Error statusError(const std::intptr_t* vector, StatusTexts texts = StatusTexts::Connection);

Firebird::IMaster* master();
Firebird::IUtil* util();

// The client library sets SIGINT and SIGTERM handlers of its own at its first attach; where the
// program had no handler (an ignored signal included) they shut every connection of the process
// down at the signal. After this call each attach and create puts back what the program had,
// so a program that stops cleanly on those signals keeps its connection.
void keepProgramSignalHandlers();

struct ConnectionSettings {
  std::string database;  // a file path (embedded engine) or host:path / host/port:path
  std::string user = "SYSDBA";
  std::optional<std::string> password;
  std::string charset = "WIN1252";
  // Whether a database made by create() waits for the disk at every commit. Throwaway
  // databases (tests, benchmark) turn it off; a shop's database keeps its own setting.
  bool forcedWrites = true;

  // User from ISC_USER (default SYSDBA), password from ISC_PASSWORD (none when unset).
  static ConnectionSettings fromEnvironment(std::string database);
};

class Transaction;

namespace detail {
struct AttachmentCore;
}

class Attachment {
 public:
  Attachment();
  ~Attachment();  // detaches, ignoring errors
  Attachment(Attachment&&) noexcept;
  Attachment& operator=(Attachment&&) noexcept;

  static Attachment attach(const ConnectionSettings& settings);
  // A new database whose default character set is the settings' charset, dialect 3.
  static Attachment create(const ConnectionSettings& settings);

  bool isAttached() const;
  // Throws the library's error; the handle is let go either way.
  void detach();

  // Runs a statement that takes no parameters and returns no rows (DDL, deletes).
  void executeImmediate(Transaction& transaction, std::string_view sql);

  // From another thread, while this one may be waiting on the database: Raise makes the call
  // under way fail with isc_cancelled at the engine's next chance; Abort closes the client's side
  // of the connection at once (a server that does not answer), and every later call fails. The
  // server rolls back what was not committed. Harmless when nothing is under way or detached.
  enum class Cancel { Raise, Abort };
  void cancelOperation(Cancel kind) const;

  Firebird::IAttachment* handle() const;
  const std::shared_ptr<detail::AttachmentCore>& core() const { return core_; }

 private:
  std::shared_ptr<detail::AttachmentCore> core_;
};

// Read committed, record version, no wait: the one kind of transaction this program uses.
class Transaction {
 public:
  Transaction() = default;
  ~Transaction();  // rolls back an active transaction, ignoring errors
  Transaction(Transaction&&) noexcept;
  Transaction& operator=(Transaction&&) noexcept;

  // Tables named in `reserved` are reserved for this transaction's writes from its start on:
  // another transaction that reserves or writes one of them fails at once (lock conflict)
  // until this one ends; reading them stays open to all.
  void start(Attachment& attachment, const std::vector<std::string>& reserved = {});
  bool isActive() const { return handle_ != nullptr; }
  void commit();
  void commitRetaining();
  void rollback();
  void rollbackRetaining();
  // Lets go of the handle without talking to the server (its attachment is gone).
  void abandon();

  Firebird::ITransaction* handle() const { return handle_; }

 private:
  Firebird::ITransaction* handle_ = nullptr;
};

enum class SqlType {
  SmallInt,
  Integer,
  BigInt,
  Float,
  Double,
  Numeric,  // a scaled integer: NUMERIC / DECIMAL
  Char,
  VarChar,
  Date,
  Time,
  Timestamp,
  Blob,
  TextBlob,
  Boolean,
  Other
};

struct Timestamp {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// A prepared statement. Parameters are written in the SQL as ":NAME" and bound by position
// (see positionsOf); values stay bound until replaced. The row buffer keeps the last fetched
// row, also after the cursor is closed.
class Statement {
 public:
  Statement(Attachment& attachment, Transaction& transaction, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // False once the attachment it was prepared on has gone.
  bool isValid() const;

  unsigned paramCount() const { return static_cast<unsigned>(names_.size()); }
  const std::string& paramName(unsigned position) const { return names_[position]; }
  // Every position of the name (compared without regard to case); empty when absent.
  std::vector<unsigned> positionsOf(std::string_view name) const;

  void setNull(unsigned position);
  void setInt32(unsigned position, std::int32_t value);
  void setInt64(unsigned position, std::int64_t value);
  void setDouble(unsigned position, double value);
  void setText(unsigned position, std::string_view utf8);
  void setTimestamp(unsigned position, const Timestamp& value);

  // By name: every position the name holds; Error when the statement has no such parameter.
  void bindNull(std::string_view name);
  void bindInt32(std::string_view name, std::int32_t value);
  void bindDouble(std::string_view name, double value);
  void bindText(std::string_view name, std::string_view utf8);
  void bindTimestamp(std::string_view name, const Timestamp& value);

  void execute(Transaction& transaction);
  void openCursor(Transaction& transaction);
  bool fetch();  // the next row into the row buffer; false after the last
  void closeCursor();
  bool cursorOpen() const { return cursor_ != nullptr; }

  unsigned columnCount() const { return static_cast<unsigned>(columns_.size()); }
  const std::string& columnName(unsigned column) const { return columns_[column].name; }
  // Compared without regard to case; -1 when there is no such column.
  int columnIndex(std::string_view name) const;
  SqlType columnType(unsigned column) const { return columns_[column].sqlType; }
  // Bytes of a CHAR/VARCHAR column in the connection's character set (WIN1252: characters).
  unsigned columnLength(unsigned column) const { return columns_[column].slot.length; }

  bool isNull(unsigned column) const;
  std::int64_t getInt64(unsigned column) const;  // numbers, scaled ones truncated
  double getDouble(unsigned column) const;       // numbers
  std::string getText(unsigned column) const;    // texts (CHAR without its trailing blanks)
  // A text as the connection's code page holds it, unconverted; valid until the next fetch.
  std::string_view getBytes(unsigned column) const;
  Timestamp getTimestamp(unsigned column) const;  // dates, times, timestamps

 private:
  struct Slot {
    unsigned type = 0;
    unsigned length = 0;
    int scale = 0;
    int subType = 0;
    unsigned charSet = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
  };
  struct Column {
    std::string name;
    SqlType sqlType = SqlType::Other;
    Slot slot;
  };

  void requireValid() const;
  template <typename Set>
  void bindByName(std::string_view name, Set set);
  void layoutParams();
  void retype(unsigned position, unsigned type, unsigned length);
  unsigned char* paramData(unsigned position);
  void markNotNull(unsigned position);
  const unsigned char* columnData(unsigned column) const;

  std::shared_ptr<detail::AttachmentCore> core_;
  Firebird::IStatement* statement_ = nullptr;
  Firebird::IResultSet* cursor_ = nullptr;
  std::vector<std::string> names_;
  std::vector<Slot> params_;
  Firebird::IMessageMetadata* inMeta_ = nullptr;
  std::vector<unsigned char> inBuffer_;
  std::vector<Column> columns_;
  Firebird::IMessageMetadata* outMeta_ = nullptr;
  std::vector<unsigned char> outBuffer_;
};

}  // namespace exporta::fb
