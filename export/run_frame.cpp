#include "export/run_frame.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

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

void emptyTable(TargetDatabase& db, std::string_view table) {
  if (!isPlainName(table))
    throw std::invalid_argument("Nome de tabela inválido: " + std::string(table));
  db.execute("delete from " + std::string(table));
}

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

RunInterrupted::RunInterrupted(RunSummary summary)
    : std::runtime_error("Interrompido: " + std::to_string(summary.rowsWritten) +
                         " linhas gravadas de " + summary.name + "; as anteriores ficam gravadas."),
      summary_(std::move(summary)) {}

void limpar_tabela(TargetDatabase& db, std::string_view table) {
  emptyTable(db, table);
  db.commitRetaining();
}

ErrorPlace RowContext::place(const std::exception* error) const {
  ErrorPlace place;
  place.file = std::filesystem::path(sourceFile_).filename().string();
  const Grid& grid = env_.grid;
  place.sourceKind = grid.sourceKind();
  if (row_ > 0 && row_ < grid.rowCount()) {
    place.record = grid.sourceNumber(row_);
    int column = env_.db.columnRead;
    if (const auto* conversion = dynamic_cast<const ConversionError*>(error))
      if (conversion->column >= 0) column = conversion->column;
    if (column >= 0) {
      place.column = column;
      place.cell = grid.cell(column, row_);
      if (place.sourceKind == Grid::SourceKind::Record) place.columnName = grid.cell(column, 0);
    }
  }
  if (env_.db.assigning.table) place.table = *env_.db.assigning.table;
  if (env_.db.assigning.field) place.field = *env_.db.assigning.field;
  return place;
}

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
  // A name not found is told as the file holds it: the cell the row body read last.
  lookups.setLegacyText([&env, &context]() -> std::optional<std::string_view> {
    if (env.db.columnRead < 0 || context.row() <= 0) return std::nullopt;
    return env.grid.cell(env.db.columnRead, context.row());
  });
  const std::string legacyPath = legacyFilePath(env.excelFolder, exporter.legacyFile);
  const std::string legacyName = std::filesystem::path(legacyPath).filename().string();
  context.setSourceFile(legacyPath);
  const auto elapsed = [started] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  };
  summary.totalsNotRead = "as tabelas não foram esvaziadas";

  // A file that does not load ends the run here, before its tables are emptied: a missing or
  // unreadable file must never replace what they hold with nothing. The grid keeps what it held.
  try {
    summary.loadWarnings =
        carregar_dados_grid(env.grid, legacyPath, env.regional, env.load).warnings;
    env.db.ensureConnected();
    for (const auto& name : exporter.datasets) env.db.dataset(name).open();
  } catch (const std::exception& e) {
    summary.seconds = elapsed();
    if (!env.check) throw RunFailed(e.what(), context.place(&e), summary);
    summary.problems.push_back({e.what(), context.place(&e)});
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
  bool inRow = false;  // a failure now is that row's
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
        cancelQuietly();
        summary.problems.push_back({e.what(), context.place(&e)});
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
    cancelQuietly();
    commits.failed();
    if (inRow) ++summary.rowsFailed;
    if (env.check)
      summary.problems.push_back({e.what(), context.place(&e)});
    else
      failure.emplace(e.what(), context.place(&e));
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
  if (stopped) throw RunInterrupted(summary);
  // A failed walk leaves its progress window on screen; a difference found after it does not.
  if (!walkFailed) progress->finish();
  if (failure) throw RunFailed(failure->first, std::move(failure->second), summary);
  return summary;
}

}  // namespace exporta
