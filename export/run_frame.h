#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/target_database.h"
#include "export/ui.h"
#include "platform/regional/regional_settings.h"
#include "source/grid.h"

namespace exporta {

class RowContext;

// One export: its parameters and its row body. The run frame does the rest.
struct Exporter {
  std::string name;                     // the command word: "grupo"
  std::string legacyFile;               // "GRUPO.DBF", in the excel folder
  std::vector<std::string> datasets;    // opened in order
  std::string progressMessage;          // when the window opens
  std::string progressStepMessage;      // at each step; empty: the same message
  std::vector<std::string> tablesEmptied;  // fixed names, in order
  double progressFactor = 0.01;
  std::function<bool(const RowContext&)> keyTest;
  bool skippedRowsCounted = false;
  std::function<void(RowContext&)> rowBody;
};

// Everything a run works with; the front end owns it all.
struct RunEnvironment {
  TargetDatabase& db;
  Grid& grid;
  const RegionalSettings& regional;
  Ui& ui;
  std::string excelFolder;  // the folder that holds the legacy files
};

struct RunSummary {
  std::string name;
  int rowsRead = 0;     // grid rows walked
  int rowsWritten = 0;  // rows that passed the key test and were written
  int rowsSkipped = 0;  // rows the key test passed over
  double seconds = 0;
};

// Loads the legacy file, empties the tables, walks the rows with progress and a commit per
// row. An error ends the run at its row: that row's writes are undone, the rows before stay,
// the progress window stays on screen, and the error propagates.
RunSummary runExport(const Exporter& exporter, RunEnvironment& env);

// The twelve exports in dependency order (the order `tudo` runs them).
const std::vector<const Exporter*>& allExporters();
// nullptr when there is no export of that name.
const Exporter* findExporter(std::string_view name);

}  // namespace exporta
