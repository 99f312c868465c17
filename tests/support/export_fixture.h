#pragma once

#include <map>
#include <string>
#include <vector>

#include "export/run_frame.h"
#include "export/target_database.h"
#include "source/grid.h"
#include "tests/support/recording_ui.h"
#include "tests/support/test_database.h"

namespace exporta::testing {

// A legacy record by the cells it fills: column (from 0) to text; every other cell is blank.
// Numbers and dates are given as the grid shows them in a Brazilian locale ("12,50",
// "01/02/2009").
using LegacyRecord = std::map<int, std::string>;

// Writes a legacy table of character fields C0, C1, ... wide enough for its cells. The grid
// reads a character field with its trailing blanks removed.
void writeLegacyTable(const std::string& path, int columns,
                      const std::vector<LegacyRecord>& records);

// One export run at a time against the suite's database, with the legacy files in a folder of
// the test's own.
class ExportTest : public DatabaseSuite {
 protected:
  void SetUp() override;

  // Writes a legacy file into the test's excel folder.
  void write(const std::string& file, int columns, const std::vector<LegacyRecord>& records) {
    writeLegacyTable(folder + "/" + file, columns, records);
  }
  RunSummary run(const std::string& exportName);
  // Runs an export that must fail and gives its message.
  std::string failure(const std::string& exportName);
  // Committed rows only.
  Rows select(const std::string& sql) { return rows(database(), sql); }

  const RegionalSettings regional = RegionalSettings::brazilian();
  std::string folder;
  TargetDatabase db{regional, database().path()};
  Grid grid;
  RecordingUi ui;
};

}  // namespace exporta::testing
