#include "export/run/run_frame.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "export/mapping/text_helpers.h"
#include "export/run/commits.h"
#include "export/run/run_checks.h"
#include "export/run/table_ties.h"
#include "export/target/table_definitions.h"
#include "platform/firebird/firebird.h"
#include "platform/firebird/sql_params.h"
#include "source/file_names.h"
#include "source/loader.h"

namespace exporta {

void reserveDatabase(TargetDatabase& db) { db.reserveForRun(tablesOfEveryRun()); }

std::string deleteStatement(std::string_view table) {
  if (!isPlainName(table))
    throw std::invalid_argument("Nome de tabela inválido: " + std::string(table));
  return "delete from " + std::string(table);
}

void limpar_tabela(TargetDatabase& db, std::string_view table) {
  db.execute(deleteStatement(table));
  db.commitRetaining();
}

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

// The datasets tell this run of the texts they cut, and no later one.
class CutsTold {
 public:
  CutsTold(TargetDatabase& db, TextCuts& cuts) : db_(db) { db.textCuts = &cuts; }
  ~CutsTold() { db_.textCuts = nullptr; }
  CutsTold(const CutsTold&) = delete;
  CutsTold& operator=(const CutsTold&) = delete;

 private:
  TargetDatabase& db_;
};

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

// One export run, its steps in the order they happen: load and check the legacy file, reserve
// the database, empty the tables, walk the rows, reconcile the totals, end. The steps do not ask
// whether this is a check run: what a failure does is decided in the three functions under
// "Failures", and when rows become permanent in Commits.
class ExportRun {
 public:
  ExportRun(const Exporter& exporter, RunEnvironment& env);
  RunSummary run();

 private:
  bool loadFile();
  bool reserveTargets();
  EmptyingStep planOwnEmptying();
  void beginProgress();
  void emptyAndWalk();
  void emptyTables();
  void readFiguresBefore();
  void walkRows();
  void walkRow(int row, const RowBody& body, Cadence& cadence);
  void countUnconfirmed();
  void reconcileTotals();
  RunSummary end();

  // Failures. Before anything is emptied, a real run ends at once and a check run records the
  // problem and ends its export there; a row's failure ends a real run, while a check run
  // undoes that row alone and walks on; after that, a check run records every failure and a
  // real run ends with its first.
  bool refused(const std::exception& e, const ErrorPlace& place);
  bool rowGoesOn(const std::exception& e);
  void failed(std::string message, ErrorPlace place, std::string_view asProblem = {});

  void stopIfAsked();
  void cancelDatasets();
  void cancelQuietly() noexcept;
  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  }

  const Exporter& exporter_;
  RunEnvironment& env_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  RunSummary summary_;
  Lookups lookups_;
  RowContext context_;
  TextCuts cuts_{[this](const Field& field) { return context_.fieldPlace(field); }};
  CutsTold cutsTold_{env_.db, cuts_};
  const std::string legacyPath_;
  const std::string legacyName_;
  std::optional<RunReservation> reservation_;
  std::unique_ptr<ProgressView> progress_;
  std::optional<Commits> commits_;
  std::optional<ControlTotals> totals_;
  EmptyingStep emptying_;
  int rowCount_ = 0;
  bool tablesEmptied_ = false;  // a failure before is no legacy cell's fault
  bool inRow_ = false;          // a failure now is that row's
  bool stopped_ = false;
  std::optional<std::pair<std::string, ErrorPlace>> failure_;
};

ExportRun::ExportRun(const Exporter& exporter, RunEnvironment& env)
    : exporter_(exporter),
      env_(env),
      lookups_(env.db),
      context_(env, lookups_),
      legacyPath_(legacyFilePath(env.excelFolder, exporter.legacyFile)),
      legacyName_(std::filesystem::path(legacyPath_).filename().string()) {
  // Nothing of an earlier run's place may show in this one's errors.
  env.db.assigning = {};
  summary_.name = exporter.name;
  summary_.totalsNotRead = "as tabelas não foram esvaziadas";
  context_.setSummary(&summary_);
  context_.setSourceFile(legacyPath_);
  // A name not found is told as the file holds it: the cell the asked value came from.
  lookups_.setLegacyText([this](int column) -> std::optional<std::string_view> {
    if (column < 0 || context_.row() <= 0 || context_.row() >= env_.grid.rowCount())
      return std::nullopt;
    return env_.grid.cell(column, context_.row());
  });
}

RunSummary ExportRun::run() {
  if (!loadFile() || !reserveTargets()) return std::move(summary_);
  beginProgress();
  emptyAndWalk();
  reconcileTotals();
  return end();
}

// A file that does not load ends the run here, before its tables are emptied: a missing or
// unreadable file must never replace what they hold with nothing. The grid keeps what it held.
bool ExportRun::loadFile() {
  try {
    summary_.loadWarnings =
        carregar_dados_grid(env_.grid, legacyPath_, env_.regional, env_.load).warnings;
    requireFields(exporter_, legacyPath_, env_.grid);
    if (env_.check) countMissingMemo(summary_, legacyPath_);
    return true;
  } catch (const std::exception& e) {
    return refused(e, context_.place(&e));
  }
}

// The database's own failures (it does not open, a table lacks a column) have no legacy place.
bool ExportRun::reserveTargets() {
  try {
    env_.db.ensureConnected();
    reservation_.emplace(env_.db, env_.check);
    prepareTargets(exporter_, env_.db);
    emptying_ = planOwnEmptying();
  } catch (const DatabaseInUse&) {
    throw;  // no fault of this run's files: a check run stops here too
  } catch (const std::exception& e) {
    return refused(e, ErrorPlace{});
  }
  return true;
}

// The foreign keys decide the order of the emptying, and may refuse it: a refusal found now
// leaves every table as it was. A command plans once for all its exports.
EmptyingStep ExportRun::planOwnEmptying() {
  const std::vector<const Exporter*>& every = env_.suggestable();
  CommandRun* command = env_.command;
  EmptyingStep own;
  if (command && command->current < command->exports.size() &&
      command->exports[command->current] == &exporter_) {
    if (command->emptying.empty())
      command->emptying = planEmptying(env_.db, command->exports, every);
    own = command->emptying[command->current];
  } else {
    requireWritable(env_.db);  // a command's checks before a run have done it
    own = std::move(planEmptying(env_.db, {&exporter_}, every).front());
  }
  if (!own.problems.empty()) {
    std::string message;
    for (const std::string& p : own.problems) message += (message.empty() ? "" : "\n") + p;
    throw std::runtime_error(message);
  }
  return own;
}

void ExportRun::beginProgress() {
  rowCount_ = env_.grid.rowCount();
  summary_.recordsInFile = std::max(rowCount_ - 1, 0);
  summary_.recordsDeleted = static_cast<int>(env_.grid.deletedRecords());
  progress_ = env_.ui.beginProgress(exporter_.progressMessage, rowCount_);
  commits_.emplace(env_.db, env_.rowsPerCommit, env_.check);
  commits_->setCuts(&cuts_);
  context_.setCommits(&*commits_);
  context_.setStopCheck([this] { stopIfAsked(); });
}

// Empties the tables and walks the rows, then the export's own steps after the walk. A stop
// or a failure ends it between two rows, or within the row under way, which is undone.
void ExportRun::emptyAndWalk() {
  try {
    stopIfAsked();  // before the emptying, so that a stop keeps the tables' earlier rows
    emptyTables();
    walkRows();
    if (exporter_.afterWalk) exporter_.afterWalk(context_);
    commits_->flush();
  } catch (const StopAsked&) {
    stopped_ = true;
  } catch (const std::exception& e) {
    // Nothing of the failed row may reach the database, not even with a later run's commit.
    // A table the database refuses to empty is no legacy cell's fault, nor a refused commit.
    ErrorPlace place;
    if (commits_->commitFailed()) {
      if (!fb::connectionLost(&e)) place.file = legacyName_;
    } else if (tablesEmptied_) {
      place = context_.place(&e);
    }
    cancelQuietly();
    commits_->failed(&e);
    countUnconfirmed();
    if (env_.db.operationCancelled() && env_.stopRequest && env_.stopRequest->load() != 0) {
      // The stop had to cancel the call it waited on: the run ends as a stop does.
      stopped_ = true;
    } else {
      if (inRow_) ++summary_.rowsFailed;
      failed(e.what(), place);
    }
  } catch (...) {
    cancelQuietly();
    commits_->failed();
    throw;
  }
  summary_.rowsNotReached = summary_.recordsInFile - summary_.rowsRead;
}

// Children before the tables they point into, tables of later exports tied to these included.
void ExportRun::emptyTables() {
  totals_.emplace(env_.db, exporter_.tablesEmptied, exporter_.datasets, exporter_.moneyColumns);
  commits_->setTotals(&*totals_);
  // What the comparison of a check run starts from.
  if (env_.check && env_.compareWithDatabase) readFiguresBefore();
  for (const auto& table : emptying_.tables) {
    commits_->empty(table);
    totals_->emptied(table);
    summary_.emptied = true;
    for (const EmptyingStep::Ahead& ahead : emptying_.ahead)
      if (ahead.table == table) summary_.emptiedAhead.push_back(ahead);
  }
  tablesEmptied_ = true;
}

// A table an earlier export emptied ahead is compared with what it held before that; one
// emptied here ahead of its export is kept for that export's comparison.
void ExportRun::readFiguresBefore() {
  totals_->readBefore();
  CommandRun* command = env_.command;
  if (!command) return;
  for (const auto& [table, figures] : command->figuresBefore) totals_->setBefore(table, figures);
  for (const EmptyingStep::Ahead& ahead : emptying_.ahead) {
    std::vector<std::string> columns;
    for (std::size_t i = command->current + 1; i < command->exports.size(); ++i) {
      if (command->exports[i]->name != ahead.filledBy) continue;
      for (const MoneyColumns& m : command->exports[i]->moneyColumns)
        if (fb::sameName(m.table, ahead.table)) columns = m.columns;
      break;
    }
    const std::string table = upperAscii(ahead.table);
    command->figuresBefore.emplace_back(table, readFigures(env_.db, table, columns));
  }
}

void ExportRun::walkRows() {
  const RowBody body = exporter_.beginRun(context_);
  Cadence cadence(*progress_, exporter_, rowCount_);
  for (int row = 1; row < rowCount_; ++row) walkRow(row, body, cadence);
}

void ExportRun::walkRow(int row, const RowBody& body, Cadence& cadence) {
  stopIfAsked();
  context_.setRow(row);
  ++summary_.rowsRead;
  inRow_ = true;
  if (!exporter_.keyTest(context_)) {
    inRow_ = false;
    ++summary_.rowsSkipped;
    if (exporter_.skippedRowsCounted) cadence.skipped();
    return;
  }
  commits_->rowStarts();
  lookups_.takeMiss();
  try {
    body(context_);
  } catch (const std::exception& e) {
    if (!rowGoesOn(e)) throw;
    inRow_ = false;
    cadence.exported();
    return;
  }
  const RowContext::Drop drop = context_.takeDrop();
  if (drop != RowContext::Drop::AsSkipped)
    cadence.exported();
  else if (exporter_.skippedRowsCounted)
    cadence.skipped();
  if (drop != RowContext::Drop::None) {
    cancelDatasets();
    commits_->rowDropped();
    inRow_ = false;
    ++summary_.rowsDuplicate;
    return;
  }
  commits_->rowDone();
  inRow_ = false;
  ++summary_.rowsWritten;
  if (lookups_.takeMiss()) ++summary_.rowsUnresolved;
  commits_->commitWhenDue();
}

// Only what reached a commit counts as written; the rest is told as what it is.
void ExportRun::countUnconfirmed() {
  const Commits::Unconfirmed u = commits_->unconfirmed();
  summary_.rowsWritten -= u.lost + u.inDoubt;
  summary_.rowsLost = u.lost;
  summary_.rowsInDoubt = u.inDoubt;
  summary_.emptyingLost = u.emptyingLost;
}

// Once its tables are emptied, the run reads their rows and money sums back and compares them
// with what it wrote, however it ended.
void ExportRun::reconcileTotals() {
  if (!totals_) return;
  ErrorPlace filePlace;  // the database's own failure: no legacy place but the file
  filePlace.file = legacyName_;
  try {
    totals_->readBack();
    summary_.totals = totals_->results();
    if (!summary_.totals.empty()) summary_.totalsNotRead.clear();
  } catch (const std::exception& e) {
    summary_.totalsNotRead = std::string("a leitura da base falhou: ") + e.what();
    failed(e.what(), filePlace, summary_.totalsNotRead);
  }
  for (auto& [message, place] : totalsProblems(summary_, legacyName_))
    failed(std::move(message), std::move(place));
  totals_.reset();
}

// Done, stopped or failed. A failed walk leaves its progress window on screen; a difference
// found after it does not.
RunSummary ExportRun::end() {
  const bool walkFailed = failure_.has_value();
  summary_.unresolved = lookups_.unresolved();
  summary_.textsCut = cuts_.count();
  summary_.textCuts = cuts_.places();
  summary_.seconds = elapsed();
  if (!stopped_ && !failure_) reservation_->release();
  if (stopped_) {
    env_.db.stopDealtWith();
    throw RunInterrupted(summary_);
  }
  if (!walkFailed) progress_->finish();
  if (failure_) throw RunFailed(failure_->first, std::move(failure_->second), summary_);
  return std::move(summary_);
}

bool ExportRun::refused(const std::exception& e, const ErrorPlace& place) {
  summary_.seconds = elapsed();
  if (!env_.check) throw RunFailed(e.what(), place, summary_);
  summary_.problems.push_back({e.what(), place});
  return false;
}

bool ExportRun::rowGoesOn(const std::exception& e) {
  if (!env_.check) return false;
  // Nothing of the failed row stays; the next rows see the database as before it.
  ErrorPlace place = context_.place(&e);
  cancelQuietly();
  summary_.problems.push_back({e.what(), std::move(place)});
  commits_->rowFailed();
  ++summary_.rowsFailed;
  return true;
}

void ExportRun::failed(std::string message, ErrorPlace place, std::string_view asProblem) {
  if (env_.check)
    summary_.problems.push_back(
        {asProblem.empty() ? std::move(message) : std::string(asProblem), std::move(place)});
  else if (!failure_ && !stopped_)
    failure_.emplace(std::move(message), std::move(place));
}

void ExportRun::stopIfAsked() {
  if (!env_.stopRequest || env_.stopRequest->load() == 0) return;
  commits_->flush();  // the rows written so far stay, batched or not
  progress_->finish();
  throw StopAsked{};
}

void ExportRun::cancelDatasets() {
  for (const auto& name : exporter_.datasets) env_.db.dataset(name).cancel();
}

// After a failure the row's own error is the one to report.
void ExportRun::cancelQuietly() noexcept {
  try {
    cancelDatasets();
  } catch (...) {
  }
}

}  // namespace

RunSummary runExport(const Exporter& exporter, RunEnvironment& env) {
  return ExportRun(exporter, env).run();
}

}  // namespace exporta
