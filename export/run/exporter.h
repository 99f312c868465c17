// What an export is and what its row body sees: the run's environment, the row under way with
// its datasets and lookups, and the exporter's own parameters. The run frame does the rest.
#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/lookups/lookups.h"
#include "export/mapping/vocabulary.h"
#include "export/run/control_totals.h"
#include "export/run/run_error.h"
#include "export/run/table_ties.h"
#include "export/run/ui.h"
#include "export/target/target_database.h"
#include "platform/regional/regional_settings.h"
#include "source/grid.h"
#include "source/loader.h"

namespace exporta {

struct Exporter;

// The command a run is one export of: its exports in the order they run, and the one running
// now. Tables that a foreign key ties are emptied in the order the whole command needs.
struct CommandRun {
  std::vector<const Exporter*> exports;
  std::size_t current = 0;
  // How each export empties, planned once for the whole command before anything is emptied: by
  // its checks before a run (which also found a read-only database), or by its first export.
  std::vector<EmptyingStep> emptying;
  // A check run: tables an earlier export emptied ahead of their own export, as the database
  // held them before, for the comparison of their own export.
  std::vector<std::pair<std::string, TableFigures>> figuresBefore;
};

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
  // A check run compares each table with what the database held before it; on a database no
  // conversion has filled yet that comparison tells nothing, and is left out.
  bool compareWithDatabase = true;
  // How every legacy file of the run is read (a forced code page), the second files included.
  LoadOptions load{};
  // Warnings the front end showed before the run and the user went on with (a second file that
  // does not read): the run keeps them in its summary and does not show them again.
  std::vector<std::string> warnedBefore{};
  // Every export the program has, in the order `tudo` runs them: what a run refused for rows
  // that point into its tables suggests to run instead. Null: nothing is suggested.
  const std::vector<const Exporter*>* everyExport = nullptr;
  // Null: this export alone (the window's buttons).
  CommandRun* command = nullptr;

  // The exports a refusal may suggest: none when everyExport is not given.
  const std::vector<const Exporter*>& suggestable() const {
    static const std::vector<const Exporter*> none;
    return everyExport ? *everyExport : none;
  }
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
  // Where the field took its value: the file, the row, the field's cell and the field itself.
  ErrorPlace fieldPlace(const Field& field) const;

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
  // The file and the record the walk is at, where every place of the row starts.
  bool inRow() const { return row_ > 0 && row_ < env_.grid.rowCount(); }
  ErrorPlace rowPlace() const;
  // A record table's field name for a column; a sheet has none.
  std::string columnName(int column) const;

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

// A file an export reads after its walk to complete what it wrote: without it the export still
// runs, and what it wrote stays incomplete.
struct SecondFile {
  std::string file;  // "nfe.DBF", in the excel folder
  int columnsRead = 0;
  std::string withoutIt;  // "As notas de venda ficam sem os dados da NF-e."
};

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
  // The files afterWalk reads; each is checked before the run, and what goes wrong with it is a
  // warning, not a refusal.
  std::vector<SecondFile> secondFiles = {};
  // Every column the export writes from a legacy amount, per table: the control totals sum
  // them as they are bound and read their sums back from the database after the run.
  std::vector<MoneyColumns> moneyColumns = {};
};

}  // namespace exporta
