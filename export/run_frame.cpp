#include "export/run_frame.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "export/run_checks.h"
#include "export/table_definitions.h"
#include "source/file_names.h"
#include "source/loader.h"

namespace exporta {

namespace {

// The gauge and its cadence: it advances when the rows counted since the last advance exceed
// the threshold, by that count.
class Cadence {
 public:
  Cadence(ProgressView& view, const Exporter& exporter, int rowCount)
      : view_(view),
        message_(exporter.progressStepMessage.empty() ? exporter.progressMessage
                                                      : exporter.progressStepMessage),
        maximum_(rowCount),
        threshold_(rowCount * exporter.progressFactor) {}

  void skipped() { ++counter_; }

  void exported() {
    if (counter_ > threshold_) {
      position_ = std::min(position_ + counter_, maximum_);
      view_.step(position_, message_);
      counter_ = 0;
    }
    ++counter_;
  }

 private:
  ProgressView& view_;
  const std::string& message_;
  int maximum_;
  double threshold_;
  int position_ = 0;
  int counter_ = 0;
};

void emptyTable(TargetDatabase& db, std::string_view table) { db.execute(deleteStatement(table)); }

}  // namespace

// When rows become permanent. One row per commit unless asked otherwise; then a failure undoes
// that row alone (TargetDatabase::beginRow) and the rows before it are still committed, and the
// emptied tables go with the first batch: a run killed before it leaves the earlier run's rows,
// which running again replaces. A check run commits nothing and undoes a failing row to its
// savepoint; the front end rolls everything back at the end.
class Commits {
 public:
  Commits(TargetDatabase& db, int rowsPerCommit, bool check)
      : db_(db), batch_(std::max(rowsPerCommit, 1)), check_(check) {}

  // The control totals follow the rows: kept when a row is, dropped when it is undone.
  void setTotals(ControlTotals* totals) { totals_ = totals; }

  void empty(std::string_view table) {
    if (check_) return emptyTable(db_, table);
    if (batch_ == 1) return limpar_tabela(db_, table);
    emptyTable(db_, table);
    emptied_ = true;
  }

  void rowStarts() {
    if (check_)
      db_.markRow();
    else if (batch_ > 1)
      db_.beginRow();
    else
      return;
    rowOpen_ = true;
  }

  // A dropped row stored nothing; it is not committed on its own.
  void rowDropped() {
    if (totals_) totals_->dropRow();
    closeRow();
  }

  void rowDone() {
    if (totals_) totals_->keepRow();
    if (check_) return closeRow();
    if (batch_ == 1) {
      db_.commitRetaining();
      return;
    }
    closeRow();
    if (++pending_ == batch_) flush();
  }

  // A write of a pass after the walk: permanent as the walk's rows are, at once or with the
  // batch.
  void write() {
    if (totals_) totals_->keepRow();
    if (check_) return;
    if (batch_ == 1) return db_.commitRetaining();
    if (++pending_ == batch_) flush();
  }

  void flush() {
    if (check_ || (pending_ == 0 && !emptied_)) return;
    db_.commitRetaining();
    pending_ = 0;
    emptied_ = false;
  }

  // Rows written since the last commit: lost with a connection that is gone.
  int uncommitted() const { return pending_; }

  // A check run goes on after the row.
  void rowFailed() {
    if (totals_) totals_->dropRow();
    if (!rowOpen_) return;
    rowOpen_ = false;
    db_.undoRow();
  }

  // The failed row is undone; in a batch the rows before it are committed. Errors here give
  // way to the row's own error (a lost connection has undone everything anyway).
  void failed() noexcept {
    if (totals_) totals_->dropRow();
    try {
      if (!db_.inTransaction()) return;
      if (check_) {
        rowFailed();
      } else if (batch_ > 1) {
        if (std::exchange(rowOpen_, false)) db_.abandonRow();
        db_.commitRetaining();
        pending_ = 0;
      } else {
        db_.rollbackRetaining();
      }
    } catch (...) {
      if (check_) return;  // the front end's rollback undoes it all
      try {
        db_.rollbackRetaining();
      } catch (...) {
      }
    }
  }

 private:
  // The row's savepoint stays until the next row's, which takes its name and so releases it,
  // or the commit: one statement per row instead of two. A batched row's waiting write goes
  // now; its error is the row's, and the row is still open for failed().
  void closeRow() {
    if (rowOpen_ && !check_) db_.endRow();
    rowOpen_ = false;
  }

  TargetDatabase& db_;
  int batch_;
  bool check_;
  int pending_ = 0;
  bool emptied_ = false;
  bool rowOpen_ = false;
  ControlTotals* totals_ = nullptr;
};

namespace {

std::string interruptedText(const RunSummary& s) {
  std::string text =
      "Interrompido: " + std::to_string(s.rowsWritten) + " linhas gravadas de " + s.name;
  if (s.secondPass && s.secondPass->loaded && !s.secondPass->finished) {
    const RunSummary::SecondPass& p = *s.secondPass;
    text += "; a passagem de '" + p.file + "' foi interrompida após " +
            std::to_string(p.recordsSeen) + " de " + std::to_string(p.records) +
            " registros: " + std::to_string(p.completed) + " de " + std::to_string(p.documents) +
            " notas receberam os dados da NF-e";
  }
  return text + "; as anteriores ficam gravadas.";
}

}  // namespace

RunInterrupted::RunInterrupted(RunSummary summary)
    : std::runtime_error(interruptedText(summary)), summary_(std::move(summary)) {}

std::string warningText(std::string_view message, std::string_view place) {
  std::string text = "ATENÇÃO: " + std::string(message);
  if (!place.empty()) text += " — " + std::string(place);
  return text;
}

void reserveDatabase(TargetDatabase& db) {
  static const std::vector<std::string> tables = [] {
    std::set<std::string> names;
    const auto add = [&](std::string name) {
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      names.insert(std::move(name));
    };
    for (const Exporter* e : allExporters())
      for (const std::string& table : e->tablesEmptied) add(table);
    for (const TableDef& def : tableDefinitions()) add(def.table);
    return std::vector<std::string>(names.begin(), names.end());
  }();
  db.reserveForRun(tables);
}

namespace {

// The database for one run, unless its front end holds it already (see reserveDatabase).
class RunReservation {
 public:
  RunReservation(TargetDatabase& db, bool check) : db_(db) {
    if (db.reservedForRun()) return;
    reserveDatabase(db);
    own_ = !check;
  }
  // Let go at the run's end. Its error is the run's own when the run went well.
  void release() {
    if (std::exchange(own_, false)) db_.releaseRun();
  }
  ~RunReservation() {
    try {
      release();
    } catch (...) {
      // The run's own error is on its way; a release that fails has lost the connection, and
      // the reservation with it.
    }
  }
  RunReservation(const RunReservation&) = delete;
  RunReservation& operator=(const RunReservation&) = delete;

 private:
  TargetDatabase& db_;
  bool own_ = false;
};

}  // namespace

std::string deleteStatement(std::string_view table) {
  if (!isPlainName(table))
    throw std::invalid_argument("Nome de tabela inválido: " + std::string(table));
  return "delete from " + std::string(table);
}

void limpar_tabela(TargetDatabase& db, std::string_view table) {
  emptyTable(db, table);
  db.commitRetaining();
}

namespace {

// The failures of the database itself: no legacy cell is to blame.
bool databaseLost(const std::exception* error) {
  const auto* e = dynamic_cast<const fb::Error*>(error);
  return e && fb::errorKind(*e) == fb::ErrorKind::ConnectionLost;
}

// The column a failure names itself: a conversion's or a query's on a cell's value.
int failedColumn(const std::exception* error) {
  if (const auto* c = dynamic_cast<const ConversionError*>(error)) return c->column;
  if (const auto* v = dynamic_cast<const ValueError*>(error)) return v->column;
  return -1;
}

// "\"PRODUTO\".\"DESCRICAO\"" or PRODUTO.DESCRICAO: the column's name.
std::string lastName(std::string quoted) {
  if (const auto dot = quoted.rfind('.'); dot != std::string::npos) quoted.erase(0, dot + 1);
  std::erase(quoted, '"');
  return quoted;
}

}  // namespace

ErrorPlace RowContext::place(const std::exception* error) const {
  ErrorPlace place;
  if (databaseLost(error)) return place;
  place.file = std::filesystem::path(sourceFile_).filename().string();
  const Grid& grid = env_.grid;
  place.sourceKind = grid.sourceKind();
  const bool inRow = row_ > 0 && row_ < grid.rowCount();
  if (inRow) place.record = grid.sourceNumber(row_);
  const auto columnName = [&](int column) {
    return place.sourceKind == Grid::SourceKind::Record ? std::string(grid.cell(column, 0))
                                                        : std::string();
  };
  const Assigning at = env_.db.assigning;
  if (at.dataset) place.table = at.dataset->definition().table;
  const Field* field = at.field;

  // The database refused the write: a broken key names its fields, a column refused NULL is
  // that field's failure.
  const auto* database = dynamic_cast<const fb::Error*>(error);
  if (database && at.dataset && !field) {
    switch (fb::errorKind(*database)) {
      case fb::ErrorKind::Constraint: {
        place.constraint = database->arguments()[0];
        for (const std::string& name : env_.db.constraintFields(place.constraint)) {
          const Field* f = at.dataset->findField(name);
          if (!f) continue;
          ErrorPlace::KeyField k{f->name(), inRow ? f->column() : -1, {}, f->readText()};
          if (k.column >= 0) {
            k.columnName = columnName(k.column);
            k.value = grid.cell(k.column, row_);
          }
          place.keyFields.push_back(std::move(k));
        }
        if (place.keyFields.size() != 1) return place;
        const ErrorPlace::KeyField& only = place.keyFields[0];
        place.field = only.field;
        if (only.column >= 0) {
          place.column = only.column;
          place.columnName = only.columnName;
          place.cell = only.value;
        }
        return place;
      }
      case fb::ErrorKind::NullRefused:
        field = at.dataset->findField(lastName(database->arguments()[0]));
        break;
      default:
        break;
    }
  }

  if (field) place.field = field->name();
  int column = failedColumn(error);
  if (column < 0 && field) column = field->column();
  if (inRow && column >= 0) {
    place.column = column;
    place.cell = grid.cell(column, row_);
    place.columnName = columnName(column);
  }
  // A required field that nothing gave a value, not even an empty cell.
  place.withoutValue = field && column < 0 && field->isNull() &&
                       (database || dynamic_cast<const DatasetError*>(error));
  return place;
}

void RowContext::warning(std::string_view message, const Text* value, const Text* code) {
  ErrorPlace row;
  row.file = std::filesystem::path(sourceFile_).filename().string();
  row.sourceKind = env_.grid.sourceKind();
  const bool inRow = row_ > 0 && row_ < env_.grid.rowCount();
  if (inRow) row.record = env_.grid.sourceNumber(row_);
  std::string where = placeText(row);
  if (inRow) {
    if (code) where += ", código " + code->str();
    if (value)
      where += ", valor '" +
               (value->column() >= 0 ? std::string(env_.grid.cell(value->column(), row_))
                                     : value->str()) +
               "'";
  }
  runWarning(message, where);
}

void RowContext::runWarning(std::string_view message, std::string_view place) {
  if (summary_) summary_->runWarnings.push_back(warningText(message, place));
  env_.ui.placedWarning(message, place);
}

std::unique_ptr<ProgressView> RowUi::beginProgress(std::string_view message, int maximum) {
  return context_.environment().ui.beginProgress(message, maximum);
}

void RowUi::warning(std::string_view message) { context_.warning(message); }

void RowContext::commitWrite() {
  if (commits_) commits_->write();
}

namespace {

// The end of a walk the front end asked to stop; the run reads its totals back first.
struct StopAsked {};

// Read back and compared: a difference is a problem of a check run, and the error of a run
// that went well; beside a run's own error it stays in the summary.
std::vector<std::pair<std::string, ErrorPlace>> totalsProblems(RunSummary& summary,
                                                               const std::string& file) {
  std::vector<std::pair<std::string, ErrorPlace>> problems;
  for (const TableTotals& t : summary.totals) {
    if (t.before && !t.sameAsBefore()) ++summary.tablesDifferent;
    for (TotalsDifference& d : totalsDifferences(t)) {
      ErrorPlace place;
      place.file = file;
      place.table = t.table;
      place.field = std::move(d.column);
      problems.push_back({"A conferência com a base encontrou diferença: " + d.text +
                              ". Algo além desta exportação mudou a tabela.",
                          std::move(place)});
    }
  }
  return problems;
}

}  // namespace

RunSummary runExport(const Exporter& exporter, RunEnvironment& env) {
  const auto started = std::chrono::steady_clock::now();
  RunSummary summary;
  summary.name = exporter.name;
  Lookups lookups(env.db);
  RowContext context(env, lookups);
  context.setSummary(&summary);
  // A name not found is told as the file holds it: the cell the asked value came from.
  lookups.setLegacyText([&env, &context](int column) -> std::optional<std::string_view> {
    if (column < 0 || context.row() <= 0 || context.row() >= env.grid.rowCount())
      return std::nullopt;
    return env.grid.cell(column, context.row());
  });
  const std::string legacyPath = legacyFilePath(env.excelFolder, exporter.legacyFile);
  const std::string legacyName = std::filesystem::path(legacyPath).filename().string();
  context.setSourceFile(legacyPath);
  const auto elapsed = [started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  summary.totalsNotRead = "as tabelas não foram esvaziadas";
  // Before anything is emptied: a check run records what a real run would stop at, and goes on.
  const auto recordOrThrow = [&](const std::exception& e, const ErrorPlace& place) {
    summary.seconds = elapsed();
    if (!env.check) throw RunFailed(e.what(), place, summary);
    summary.problems.push_back({e.what(), place});
  };

  // A file that does not load ends the run here, before its tables are emptied: a missing or
  // unreadable file must never replace what they hold with nothing. The grid keeps what it held.
  try {
    summary.loadWarnings =
        carregar_dados_grid(env.grid, legacyPath, env.regional, env.load).warnings;
    requireFields(exporter, legacyPath, env.grid);
  } catch (const std::exception& e) {
    recordOrThrow(e, context.place(&e));
    return summary;
  }
  // The database's own failures (it does not open, a table lacks a column) have no legacy place.
  std::optional<RunReservation> reservation;
  try {
    env.db.ensureConnected();
    reservation.emplace(env.db, env.check);
    prepareTargets(exporter, env.db);
  } catch (const DatabaseInUse&) {
    throw;  // no fault of this run's files: a check run stops here too
  } catch (const std::exception& e) {
    recordOrThrow(e, ErrorPlace{});
    return summary;
  }
  const int rowCount = env.grid.rowCount();
  summary.recordsInFile = std::max(rowCount - 1, 0);
  summary.recordsDeleted = static_cast<int>(env.grid.deletedRecords());

  auto progress = env.ui.beginProgress(exporter.progressMessage, rowCount);
  Commits commits(env.db, env.rowsPerCommit, env.check);
  context.setCommits(&commits);
  const auto stopWhenAsked = [&] {
    if (!env.stopRequest || env.stopRequest->load() == 0) return;
    commits.flush();  // the rows written so far stay, batched or not
    progress->finish();
    throw StopAsked{};
  };
  context.setStopCheck(stopWhenAsked);
  const auto cancelDatasets = [&] {
    for (const auto& name : exporter.datasets) env.db.dataset(name).cancel();
  };
  // After a failure the row's own error is the one to report.
  const auto cancelQuietly = [&]() noexcept {
    try {
      cancelDatasets();
    } catch (...) {
    }
  };
  std::optional<ControlTotals> totals;
  bool emptied = false;  // a failure before is no legacy cell's fault
  bool inRow = false;    // a failure now is that row's
  bool stopped = false;
  std::optional<std::pair<std::string, ErrorPlace>> failure;
  try {
    stopWhenAsked();  // before the emptying, so that a stop keeps the tables' earlier rows
    totals.emplace(env.db, exporter.tablesEmptied, exporter.datasets, exporter.moneyColumns);
    commits.setTotals(&*totals);
    if (env.check) totals->readBefore();
    for (const auto& table : exporter.tablesEmptied) {
      commits.empty(table);
      totals->emptied(table);
      summary.emptied = true;
    }
    emptied = true;
    RowBody body = exporter.beginRun(context);
    Cadence cadence(*progress, exporter, rowCount);
    for (int row = 1; row < rowCount; ++row) {
      stopWhenAsked();
      context.setRow(row);
      ++summary.rowsRead;
      inRow = true;
      if (!exporter.keyTest(context)) {
        inRow = false;
        ++summary.rowsSkipped;
        if (exporter.skippedRowsCounted) cadence.skipped();
        continue;
      }
      commits.rowStarts();
      lookups.takeMiss();
      try {
        body(context);
      } catch (const std::exception& e) {
        if (!env.check) throw;
        // Nothing of the failed row stays; the next rows see the database as before it.
        ErrorPlace place = context.place(&e);
        cancelQuietly();
        summary.problems.push_back({e.what(), std::move(place)});
        commits.rowFailed();
        inRow = false;
        ++summary.rowsFailed;
        cadence.exported();
        continue;
      }
      const RowContext::Drop drop = context.takeDrop();
      if (drop != RowContext::Drop::AsSkipped)
        cadence.exported();
      else if (exporter.skippedRowsCounted)
        cadence.skipped();
      if (drop != RowContext::Drop::None) {
        cancelDatasets();
        commits.rowDropped();
        inRow = false;
        ++summary.rowsDuplicate;
        continue;
      }
      commits.rowDone();
      inRow = false;
      ++summary.rowsWritten;
      if (lookups.takeMiss()) ++summary.rowsUnresolved;
    }
    if (exporter.afterWalk) exporter.afterWalk(context);
    commits.flush();
  } catch (const StopAsked&) {
    stopped = true;
  } catch (const std::exception& e) {
    // Nothing of the failed row may reach the database, not even with a later run's commit.
    // A table the database refuses to empty is no legacy cell's fault.
    const ErrorPlace place = emptied ? context.place(&e) : ErrorPlace{};
    cancelQuietly();
    commits.failed();
    if (env.db.operationCancelled() && env.stopRequest && env.stopRequest->load() != 0) {
      // The stop had to cancel the call it waited on: the run ends as a stop does, with the
      // rows that reached a commit.
      summary.rowsWritten -= commits.uncommitted();
      stopped = true;
    } else {
      if (inRow) ++summary.rowsFailed;
      if (env.check)
        summary.problems.push_back({e.what(), place});
      else
        failure.emplace(e.what(), place);
    }
  } catch (...) {
    cancelQuietly();
    commits.failed();
    throw;
  }
  summary.rowsNotReached = summary.recordsInFile - summary.rowsRead;
  const bool walkFailed = failure.has_value();

  ErrorPlace filePlace;  // the database's own failure: no legacy place but the file
  filePlace.file = legacyName;
  if (totals) {
    try {
      totals->readBack();
      summary.totals = totals->results();
      if (!summary.totals.empty()) summary.totalsNotRead.clear();
    } catch (const std::exception& e) {
      summary.totalsNotRead = std::string("a leitura da base falhou: ") + e.what();
      if (env.check)
        summary.problems.push_back({summary.totalsNotRead, filePlace});
      else if (!failure && !stopped)
        failure.emplace(e.what(), filePlace);
    }
  }
  for (auto& [message, place] : totalsProblems(summary, legacyName)) {
    if (env.check)
      summary.problems.push_back({message, std::move(place)});
    else if (!failure && !stopped)
      failure.emplace(std::move(message), std::move(place));
  }
  totals.reset();
  summary.unresolved = lookups.unresolved();
  summary.seconds = elapsed();
  if (!stopped && !failure) reservation->release();
  if (stopped) throw RunInterrupted(summary);
  // A failed walk leaves its progress window on screen; a difference found after it does not.
  if (!walkFailed) progress->finish();
  if (failure) throw RunFailed(failure->first, std::move(failure->second), summary);
  return summary;
}

}  // namespace exporta
