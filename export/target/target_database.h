#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "export/target/dataset.h"
#include "platform/regional/regional_settings.h"

namespace exporta {

namespace fb {
class Statement;
}

// A statement on the one transaction, prepared once and run many times; values go in as
// bound parameters (":NAME" in the text), never composed into the SQL.
class Query {
 public:
  virtual ~Query() = default;
  virtual void bind(std::string_view param, const Value& value) = 0;
  virtual void execute() = 0;  // a command that returns no rows
  // Runs the query and keeps its first row; true when there is one.
  virtual bool open() = 0;
  // Runs the query and calls onRow for every row; column() reads the row at hand.
  virtual void forEachRow(const std::function<void()>& onRow) = 0;
  // A column of that first row (or of the row at hand), by name without regard to case.
  virtual Value column(std::string_view name) const = 0;
  // A text column of the row at hand in the connection's code page, unconverted and without
  // CHAR's trailing blanks; valid until the next row. Empty optional for NULL.
  virtual std::optional<std::string_view> storedText(std::string_view name) const = 0;
};

// Another run of this program writes the database (or, through the embedded engine, another
// process has it open): this run must not touch it.
class DatabaseInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text parameter typed as a quoted literal of the statement would be (the connection's code
// page and its default collation), so that the database compares it by its own rules for
// literals; wider than any column, so a longer value is compared, not refused as too long.
std::string literalParameter(std::string_view name);

// The target database as the window owns it: the connection `firebird`, the transaction
// `trproduto` (read committed, record version, no wait), the thirteen target datasets and the
// auxiliary statements. User from ISC_USER (default SYSDBA), password from ISC_PASSWORD.
class TargetDatabase {
 public:
  explicit TargetDatabase(const RegionalSettings& regional, std::string databaseName = {});
  ~TargetDatabase();
  TargetDatabase(const TargetDatabase&) = delete;
  TargetDatabase& operator=(const TargetDatabase&) = delete;

  void setDatabaseName(std::string path);
  const std::string& databaseName() const;

  bool isConnected() const;
  bool inTransaction() const;
  void open();              // attach only; the transaction starts with the next user
  void startTransaction();  // when not active
  void ensureConnected();   // on demand: attach if needed, then start the transaction if needed
  void close();             // commit an active transaction, close the datasets, detach
  // The window's close: cancel and close qrproduto, roll the transaction back, detach. Each
  // step is harmless when already done.
  void closeSequence();

  void commitRetaining();
  void rollbackRetaining();

  // One run at a time on a database. From here on the tables given are reserved for this
  // connection's writes, and the connection is marked as a conversion's, so that another run
  // that tries the same is refused at once with DatabaseInUse (naming, where the database can
  // tell, the machine and process of this one). The transaction under way is committed first
  // (a run starts with nothing pending). Tables the database lacks are left to the run's own
  // checks. The reservation ends with releaseRun(), close(), the close sequence or the
  // connection itself, a run that dies included. Nothing happens when already reserved.
  void reserveForRun(const std::vector<std::string>& tables);
  bool reservedForRun() const;
  // Commits (everything a run keeps is committed by then) and goes on without the reservation.
  void releaseRun();

  // A stop the program was asked for while it waits on the database, a server that stopped
  // answering for one, must still end the wait: when the request has stood for a moment, the
  // call under way is cancelled, and a moment later the connection is cut. The request is
  // polled from a thread of its own, for the life of this object. A connection still being made
  // then is left behind (its thread lets go of it when it comes) and open() fails.
  void cancelWhenStopStalls(const std::atomic<int>& stopRequest);
  // Whether that happened: the error the run got then is the stop's, not a fault of its own.
  bool operationCancelled() const;
  // The run the request stopped has ended: while the request stands (a box says what stayed
  // written, the program closes) nothing is cancelled or cut on its account.
  void stopDealtWith();

  // One row's writes inside a transaction that spans many rows: marked before the row, undone
  // on their own when it fails. Marking the next row releases the mark before it (the
  // savepoint keeps its name). Prepared once per connection.
  void markRow();
  void undoRow();

  // The same guarantee for a batched row, with a mark only where one is needed. The row's
  // first write waits until the row ends, so that it is the row's last step: a single
  // statement is all or nothing, and a row that fails before it has written nothing. Anything
  // else the row does with the database first (a second write, a read that must see the
  // first) marks the row and runs the waiting write.
  void beginRow();
  void endRow();      // runs a waiting write; its error is the row's, with the write's place
  void abandonRow();  // the row failed: a waiting write is dropped, a marked row undone
  // For the datasets and queries: before a statement binds or runs.
  void runWaitingWrite();
  // For the datasets: runs the write now, or keeps it waiting when it is a row's first.
  void write(fb::Statement& statement);
  // For the datasets: a write of this dataset that waits runs before its fields take the next
  // record, so that its error still finds the values it was made with.
  void runWaitingWriteOf(const Dataset& dataset);

  Dataset& dataset(std::string_view name);  // "qrproduto" ... "qrpagar"; throws when unknown
  std::unique_ptr<Query> prepare(const std::string& sql);  // connects on demand
  void execute(const std::string& sql);                    // prepare + execute once

  // The dataset and field a row body is writing, so that an error can tell where it happened.
  // The datasets and their fields write it; the run frame reads it.
  Assigning assigning;
  // Where the datasets tell of the texts they cut to their columns' width; null: nobody asks.
  // The run frame sets it for its run.
  TextCutSink* textCuts = nullptr;

  // The fields of a key, unique index or CHECK constraint that the database names in an error,
  // in the key's order, read from its system tables once per name; empty when it cannot tell.
  const std::vector<std::string>& constraintFields(const std::string& name);

  // For the datasets and queries: the low-level handles (opaque to callers).
  struct Handles;
  Handles& handles();

 private:
  // Runs the waiting write where it was made, so that its error names that place.
  void runWaitingAtItsPlace();

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace exporta
