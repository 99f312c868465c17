/*
 * Runs the export's writes and queries on one Firebird attachment and one transaction, both kept
 * in Handles and shared with each query through a shared_ptr. prepare() connects and starts the
 * transaction if needed, then wraps the SQL in a FirebirdQuery, which lets a held-back row write
 * go first and restarts an ended transaction. For a batched row, beginRow() opens it, write()
 * holds back its first statement, and endRow() or abandonRow() settles it; a query in between
 * forces a savepoint and then the held statement. On closing, the datasets are released before the
 * attachment is detached.
 */
#include "export/target_database.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <utility>

#include "export/target_database_handles.h"
#include "platform/firebird/sql_params.h"

namespace exporta {

// The case numbers are the positions of the alternatives in Value, so a reordering there has to be
// repeated here; otherwise std::get throws std::bad_variant_access.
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
      // 3000000000 is past INT32_MAX and comes back as a double. Doubles hold whole numbers
      // exactly up to 2^53, so bigger counts may lose their last digits.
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

// For "nome" this gives cast(:nome as varchar(32765) character set ...), which tells the server
// the parameter's type where the SQL around it does not. The character set is the default of
// ConnectionSettings, not read from the open attachment.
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

  // The loop goes on after a match, so a name used at several positions gets the value at each of
  // them.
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
    // A failed fetch must leave neither an open cursor nor hasRow_ from an earlier run, or
    // column() would read a row that did not arrive.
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

  // Each fetch replaces the current row, so onRow has to read what it needs through column()
  // before it returns. After the last row hasRow_ is false and column() gives null. An exception
  // from onRow ends the loop, closes the cursor and goes on to the caller.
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
    // The name is checked before the row, so a misspelt field fails on an empty result too.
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
  // Called before each run of the statement. The waiting write goes first so that the query sees
  // the row's data; it runs on its own fb::Statement, not through a FirebirdQuery, and so does not
  // come back here. The owner is null once the TargetDatabase is destroyed.
  void ready() {
    if (!statement_.isValid()) throw fb::Error("Comando preparado numa conexão que já foi fechada");
    if (handles_->owner) handles_->owner->runWaitingWrite();
    // Same connection: the transaction may have ended since (close commits it).
    if (!handles_->transaction.isActive()) handles_->transaction.start(handles_->attachment);
  }

  // Declared before statement_ because the constructor builds the statement from handles_, and
  // because members are destroyed in reverse order: the statement goes while its attachment and
  // transaction still exist.
  std::shared_ptr<TargetDatabase::Handles> handles_;
  fb::Statement statement_;
  bool hasRow_ = false;
};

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
  // Not owned: the statement handed to write() must stay alive, with its parameters still bound,
  // until it is run or dropped.
  fb::Statement* waiting = nullptr;
  Assigning waitingAt;
  // Answers of constraintFields() by constraint name; a failed lookup is kept as an empty list.
  std::map<std::string, std::vector<std::string>> constraintFields;

  void releaseDatasets() {
    // Cleared before the datasets are released, so that no pointer to a statement of theirs is
    // left behind.
    waiting = nullptr;
    rowOpen = rowMarked = false;
    constraintFields.clear();  // the next connection may be to another database
    for (auto& d : datasets) d->release();
    markRow.reset();
    undoRow.reset();
  }

  // Prepares the statement on first use and again when it is no longer valid, and otherwise reuses
  // it from row to row. Unlike ready(), it starts no transaction.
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
  // A plain pointer back to this object, which the destructor has to clear.
  impl_->handles->owner = this;
  for (const TableDef& def : tableDefinitions())
    impl_->datasets.push_back(std::make_unique<Dataset>(*this, def, regional));
}

TargetDatabase::~TargetDatabase() {
  // Whatever the owner did not commit is not wanted; errors have nowhere to go here.
  impl_->releaseDatasets();
  Handles& h = *impl_->handles;
  // Queries may outlive this object and still share the handles; with the owner cleared, ready()
  // does not call into a destroyed database.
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
}

// Takes effect at the next open(), which does nothing while connected; a live attachment stays on
// the old path.
void TargetDatabase::setDatabaseName(std::string path) { impl_->databaseName = std::move(path); }

const std::string& TargetDatabase::databaseName() const { return impl_->databaseName; }

bool TargetDatabase::isConnected() const { return impl_->handles->attachment.isAttached(); }

bool TargetDatabase::inTransaction() const { return impl_->handles->transaction.isActive(); }

void TargetDatabase::open() {
  if (isConnected()) return;
  impl_->handles->attachment =
      fb::Attachment::attach(fb::ConnectionSettings::fromEnvironment(impl_->databaseName));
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

// Commits pending work, where the destructor and closeSequence() roll it back.
void TargetDatabase::close() {
  Handles& h = *impl_->handles;
  if (!isConnected()) {
    impl_->releaseDatasets();
    return;
  }
  h.transaction.commit();  // an error leaves everything open, as it was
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
      // Without a connection there is no server to roll back on, so the transaction is just let
      // go.
      if (isConnected())
        h.transaction.rollback();
      else
        h.transaction.abandon();
    }
  } catch (const fb::Error&) {
    // The connection is gone with whatever it held: let go of it all, then report why.
    h.transaction.abandon();
    impl_->releaseDatasets();
    try {
      h.attachment.detach();
    } catch (const fb::Error&) {
    }
    throw;
  }
  impl_->releaseDatasets();
  h.attachment.detach();
}

void TargetDatabase::commitRetaining() { impl_->handles->transaction.commitRetaining(); }

void TargetDatabase::rollbackRetaining() { impl_->handles->transaction.rollbackRetaining(); }

// Each marked row uses the same savepoint name. Firebird replaces an earlier savepoint of that
// name in the transaction, so they do not pile up.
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

// Holds back the first write of an open row. If nothing else happens, endRow() runs it without a
// savepoint, since a single failing statement undoes itself. With a query in between, the order is
// savepoint, held write, query, and later writes run at once. Errors of a held write therefore
// surface later, which is why its place is saved with it.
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
  // Needs a waiting write. The pointer is cleared before the run, so a statement that fails is not
  // run a second time.
  fb::Statement& statement = *std::exchange(m.waiting, nullptr);
  assigning = m.waitingAt;
  ensureConnected();
  statement.execute(m.handles->transaction);
}

void TargetDatabase::runWaitingWrite() {
  if (!impl_->waiting) return;
  // The savepoint must come before the write, or abandonRow() could not take the write back.
  markRow();
  impl_->rowMarked = true;
  // The row goes on from where it is.
  const Assigning now = assigning;
  runWaitingAtItsPlace();
  // Not reached when the write throws: assigning then still points at the place of the write that
  // failed.
  assigning = now;
}

// A waiting write of another dataset is left waiting.
void TargetDatabase::runWaitingWriteOf(const Dataset& dataset) {
  if (impl_->waiting && impl_->waitingAt.dataset == &dataset) runWaitingWrite();
}

// Tries the queries in turn until one yields fields. The reference returned points into the cache
// and holds until releaseDatasets() clears it.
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
          // Firebird's system tables may pad names with blanks, which would spoil comparisons with
          // plain field names.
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
  // The row is closed before the last write runs, so it stays closed even if that write throws.
  impl_->rowOpen = impl_->rowMarked = false;
  if (impl_->waiting) runWaitingAtItsPlace();
}

void TargetDatabase::abandonRow() {
  Impl& m = *impl_;
  // A write still waiting has not reached the database, so dropping the pointer is enough; a
  // rollback is needed just for a marked row.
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
