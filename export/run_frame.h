#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/lookups.h"
#include "export/target_database.h"
#include "export/ui.h"
#include "export/vocabulary.h"
#include "platform/regional/regional_settings.h"
#include "source/grid.h"

namespace exporta {

// Everything a run works with; the front end owns it all.
struct RunEnvironment {
  TargetDatabase& db;
  Grid& grid;
  const RegionalSettings& regional;
  Ui& ui;
  std::string excelFolder;  // the folder that holds the legacy files
};

// What a row body sees: the current grid row, the datasets, the lookups and the warning box.
class RowContext {
 public:
  RowContext(RunEnvironment& env, Lookups& lookups) : env_(env), lookups_(lookups) {}

  int row() const { return row_; }
  Text col(int k) const { return Text(std::string(env_.grid.cell(k, row_)), env_.regional); }
  Dataset& dataset(std::string_view name) { return env_.db.dataset(name); }
  Lookups& lookups() { return lookups_; }
  Ui& ui() { return env_.ui; }
  const RegionalSettings& regional() const { return env_.regional; }
  RunEnvironment& environment() { return env_; }

  void setRow(int row) { row_ = row; }

  // The body found that this row repeats one the run already wrote: nothing of it is stored
  // or committed, and it still counts for the progress.
  void dropAsDuplicate() { dropped_ = true; }
  bool takeDropped() { return std::exchange(dropped_, false); }

 private:
  RunEnvironment& env_;
  Lookups& lookups_;
  int row_ = 0;
  bool dropped_ = false;
};

using RowBody = std::function<void(RowContext&)>;

// One export: its parameters and its row body. The run frame does the rest.
struct Exporter {
  std::string name;                        // the command word: "grupo"
  std::string legacyFile;                  // "GRUPO.DBF", in the excel folder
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
};

struct RunSummary {
  std::string name;
  int rowsRead = 0;       // grid rows walked
  int rowsWritten = 0;    // rows that passed the key test and were written
  int rowsSkipped = 0;    // rows the key test passed over
  int rowsDuplicate = 0;  // rows dropped as repeating a row the run already wrote
  double seconds = 0;
  std::vector<std::string> loadWarnings;  // the legacy file loaded, but the user should know these
};

// Loads the legacy file, empties the tables, walks the rows with progress and a commit per
// row. A legacy file that does not load ends the run with the loader's error before anything
// is emptied. An error ends the run at its row: that row's writes are undone, the rows before
// stay, the progress window stays on screen, and the error propagates.
RunSummary runExport(const Exporter& exporter, RunEnvironment& env);

// "delete from <table>" and a commit with retaining. Table names come from the exporters only.
void limpar_tabela(TargetDatabase& db, std::string_view table);

// The twelve exports in dependency order (the order `tudo` runs them).
const std::vector<const Exporter*>& allExporters();
// nullptr when there is no export of that name.
const Exporter* findExporter(std::string_view name);

}  // namespace exporta
