#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/control_totals.h"
#include "export/lookups.h"
#include "export/run_error.h"
#include "export/target_database.h"
#include "export/ui.h"
#include "export/vocabulary.h"
#include "platform/regional/regional_settings.h"
#include "source/grid.h"
#include "source/loader.h"

namespace exporta {

// Everything a run works with; the front end owns it all.
struct RunEnvironment {
  TargetDatabase& db;
  Grid& grid;
  const RegionalSettings& regional;
  Ui& ui;
  std::string excelFolder;  // the folder that holds the legacy files
  // Nonzero asks the run to stop at its next row boundary; a signal handler may set it.
  const std::atomic<int>* stopRequest = nullptr;
  // Exported rows per commit. 1, the default, makes each row permanent as it is written; more
  // trades that for speed on a disk that waits at every commit: a failing row still leaves
  // exactly the rows before it, while a killed run loses the rows since its last commit.
  int rowsPerCommit = 1;
  // A check run: nothing is committed, a failing row is undone alone and recorded in the
  // summary and the walk goes on; the front end rolls the transaction back at the end.
  bool check = false;
  // How every legacy file of the run is read (a forced code page), the second files included.
  LoadOptions load{};
};

class Commits;
struct RunSummary;
class RowContext;

// The warning box as a row body sees it: each warning is kept in the run's summary with the
// place of the row, and the front end shows it.
class RowUi : public Ui {
 public:
  explicit RowUi(RowContext& context) : context_(context) {}
  std::unique_ptr<ProgressView> beginProgress(std::string_view message, int maximum) override;
  void warning(std::string_view message) override;

 private:
  RowContext& context_;
};

// What a row body sees: the current grid row, the datasets, the lookups and the warning box.
class RowContext {
 public:
  RowContext(RunEnvironment& env, Lookups& lookups) : env_(env), lookups_(lookups) {}

  int row() const { return row_; }
  Text col(int k) const { return Text(std::string(env_.grid.cell(k, row_)), env_.regional, k); }
  Dataset& dataset(std::string_view name) { return env_.db.dataset(name); }
  Lookups& lookups() { return lookups_; }
  Ui& ui() { return ui_; }
  const RegionalSettings& regional() const { return env_.regional; }
  RunEnvironment& environment() { return env_; }

  void setRow(int row) {
    row_ = row;
    env_.db.assigning = {};
  }
  // The legacy file the grid holds now, for the place of an error.
  void setSourceFile(std::string path) { sourceFile_ = std::move(path); }
  const std::string& sourceFile() const { return sourceFile_; }
  // Where the row under way failed: the file, the row, the cell whose value failed (a
  // conversion's, a query's, or the one the failing field got), the field; for a broken key,
  // its fields and their cells. No place at all when the database itself failed. Call it
  // before the failed record is cancelled: it reads the fields' values.
  ErrorPlace place(const std::exception* error = nullptr) const;

  // The warning box with the row's place: the file, the record, the record's code and the
  // cell of the value warned about. Kept in the run's summary; the front end shows it.
  void warning(std::string_view message, const Text* value = nullptr, const Text* code = nullptr);
  // A warning about the run's files rather than a row (shown and kept the same way).
  void runWarning(std::string_view message, std::string_view place = {});

  // The summary of the run under way (the walk's counts so far).
  RunSummary& summary() { return *summary_; }
  void setSummary(RunSummary* summary) { summary_ = summary; }

  // A write outside the walk (afterWalk) is complete: the run's commit policy applies.
  void commitWrite();
  void setCommits(Commits* commits) { commits_ = commits; }
  // Between two writes outside the walk: a stop request ends the run here, as between two rows,
  // with everything written so far kept.
  void stopIfAsked() const {
    if (stopCheck_) stopCheck_();
  }
  void setStopCheck(std::function<void()> check) { stopCheck_ = std::move(check); }

  // What an export keeps for the whole run and shares between its row body and its steps after
  // the walk (the keys it wrote): made empty on first use, gone with the run.
  template <typename T>
  T& runState() {
    if (!runState_.has_value()) runState_.emplace<T>();
    return std::any_cast<T&>(runState_);
  }

  // The body found that this row repeats one the run already wrote: nothing of it is stored
  // or committed, and it still counts for the progress.
  void dropAsDuplicate() { dropped_ = Drop::AfterStep; }
  // The same, where the duplicate test is the last step of the key test: the row is passed
  // over as the key test passes rows over (no progress step at it).
  void passOverAsDuplicate() { dropped_ = Drop::AsSkipped; }
  enum class Drop { None, AfterStep, AsSkipped };
  Drop takeDrop() { return std::exchange(dropped_, Drop::None); }

 private:
  RunEnvironment& env_;
  Lookups& lookups_;
  RowUi ui_{*this};
  RunSummary* summary_ = nullptr;
  int row_ = 0;
  std::string sourceFile_;
  Drop dropped_ = Drop::None;
  Commits* commits_ = nullptr;
  std::function<void()> stopCheck_;
  std::any runState_;
};

using RowBody = std::function<void(RowContext&)>;

// One export: its parameters and its row body. The run frame does the rest.
struct Exporter {
  std::string name;        // the command word: "grupo"
  std::string legacyFile;  // "GRUPO.DBF", in the excel folder
  // The highest column the key test and the row body read, plus one: a legacy file with fewer
  // fields is not the layout the mapping was written for and is refused before anything is
  // emptied. 0: no requirement.
  int columnsRead = 0;
  std::vector<std::string> datasets;       // opened in order
  std::string progressMessage;             // when the window opens
  std::string progressStepMessage;         // at each step; empty: the same message
  std::vector<std::string> tablesEmptied;  // fixed names, in order
  double progressFactor = 0.01;
  std::function<bool(const RowContext&)> keyTest;
  bool skippedRowsCounted = false;
  // Called once per run after the datasets are open and the tables emptied; gives the row
  // body, which may keep per-run state (running codes, fields bound by name).
  std::function<RowBody(RowContext&)> beginRun;
  // Optional: the export's own steps after the walk (a second pass over another file). No
  // progress moves there; an error ends the run as a row's error does.
  std::function<void(RowContext&)> afterWalk = nullptr;
  // Every column the export writes from a legacy amount, per table: the control totals sum
  // them as they are bound and read their sums back from the database after the run.
  std::vector<MoneyColumns> moneyColumns = {};
};

struct RunSummary {
  std::string name;
  int rowsRead = 0;       // grid rows walked
  int rowsWritten = 0;    // rows that passed the key test and were written
  int rowsSkipped = 0;    // rows the key test passed over
  int rowsDuplicate = 0;  // rows dropped as repeating a row the run already wrote
  double seconds = 0;
  std::vector<std::string> loadWarnings;  // the legacy file loaded, but the user should know these
  int rowsUnresolved = 0;  // rows written with a name a lookup did not find left empty
  std::vector<Lookups::Unresolved> unresolved;  // most frequent first
  // A check run's failures, each with its place; a real run throws the first instead.
  struct Problem {
    std::string message;
    ErrorPlace place;
  };
  std::vector<Problem> problems;

  // The run's own warnings, each as shown with its place ("ATENÇÃO: ALIQ ICMS DIFERENTE —
  // arquivo 'ESTOQUE.DBF', registro 12, código 000123, valor '012'"; a second file that does
  // not read).
  std::vector<std::string> runWarnings;
  // A pass after the walk over a second file that completes the documents written (the NF-e
  // data of the sales invoices): how far it got.
  struct SecondPass {
    std::string file;
    bool loaded = false;    // the file was read
    bool finished = false;  // every record was seen
    int records = 0;        // records of the file
    int recordsSeen = 0;
    int documents = 0;  // documents the walk wrote, that the pass could complete
    int completed = 0;  // documents it completed
    int unmatched = 0;  // records that found no document
  };
  std::optional<SecondPass> secondPass;
  // The proof of the run. Every record of the legacy file (its main one, when it reads two) is
  // written, passed over by the key test, dropped as a duplicate, failed or not reached.
  int recordsInFile = 0;   // deleted ones apart
  int recordsDeleted = 0;  // in the file, marked deleted: never exported
  int rowsFailed = 0;      // a check run's failing rows, or the row a run stopped at
  int rowsNotReached = 0;  // after a stop or an error
  bool emptied = false;    // the run got as far as emptying its tables
  // Per table the run emptied: the rows and money sums it wrote, read back from the database.
  std::vector<TableTotals> totals;
  std::string totalsNotRead;  // why they were not read back; empty when they were
  // A check run: tables whose figures differ from what the database held before the run.
  int tablesDifferent = 0;
};

// A warning as the command line and the report show it: "ATENÇÃO: <message> — <place>".
std::string warningText(std::string_view message, std::string_view place);

// A run stopped at a row boundary because the front end asked it to. Every row before the stop
// is committed, nothing of the next one was written.
class RunInterrupted : public std::runtime_error {
 public:
  explicit RunInterrupted(RunSummary summary);
  const RunSummary& summary() const { return summary_; }

 private:
  RunSummary summary_;
};

// An error that ended a run, with what the run had done by then.
class RunFailed : public RunError {
 public:
  RunFailed(const std::string& message, ErrorPlace place, RunSummary summary)
      : RunError(message, std::move(place), summary.loadWarnings, summary.runWarnings),
        summary_(std::move(summary)) {
    setRowsWritten(summary_.rowsWritten);
  }
  const RunSummary& summary() const { return summary_; }

 private:
  RunSummary summary_;
};

// Loads the legacy file, empties the tables, walks the rows with progress and a commit per
// row (or per rowsPerCommit rows). A legacy file that does not load, or has fewer fields than
// the export reads, ends the run with its error before anything is emptied; so does a dataset
// or a table to empty that the database lacks. An error ends the run at its row: that row's writes
// are undone, the rows before stay, the progress window stays on screen, and the error
// propagates as a RunError with its place. A stop request ends it with RunInterrupted before the
// tables are emptied or between two rows, its window closed; so does the cancel of a database
// call that kept the stop waiting (TargetDatabase::cancelWhenStopStalls), with the committed rows
// counted. A database another run holds ends it with DatabaseInUse before anything is emptied. A
// check run records every error in the summary instead and returns. However the run ends, once
// its tables are emptied their rows and money sums are read back and compared with what the run
// wrote: a difference ends a run that went well with a RunFailed (a check run records it as a
// problem).
RunSummary runExport(const Exporter& exporter, RunEnvironment& env);

// One run at a time on a database: reserves every table an export writes (TargetDatabase::
// reserveForRun). A run reserves the database for itself and lets it go at its end; a front end
// that reserves it first keeps it across its runs (exporta-cli, for its whole command), and a
// check run keeps it until its front end rolls everything back. DatabaseInUse when another run
// holds it.
void reserveDatabase(TargetDatabase& db);

// "delete from <table>" and a commit with retaining. Table names come from the exporters only.
void limpar_tabela(TargetDatabase& db, std::string_view table);
// "delete from <table>", for a table name of the exporters' data; throws on any other name.
std::string deleteStatement(std::string_view table);

// The twelve exports in dependency order (the order `tudo` runs them).
const std::vector<const Exporter*>& allExporters();
// nullptr when there is no export of that name.
const Exporter* findExporter(std::string_view name);

}  // namespace exporta
