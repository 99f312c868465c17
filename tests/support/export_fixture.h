#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "export/run/run_frame.h"
#include "export/target/target_database.h"
#include "platform/regional/regional_settings.h"
#include "source/grid.h"
#include "source/loader.h"
#include "tests/support/recording_ui.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"

namespace exporta::testing {

// The cells of one legacy record by column; the columns not named are blank.
using Cells = std::map<int, std::string>;

// A record made from a base one with some of its cells replaced.
inline Cells overlaid(Cells base, const Cells& cells) {
  for (const auto& [c, v] : cells) base[c] = v;
  return base;
}

// A legacy table whose columns the exporters read by position: character fields wide enough
// for any test text, so a cell reaches the grid as written (less its trailing blanks), except
// the columns given a field of their own (a date, a number).
class LegacyFile {
 public:
  explicit LegacyFile(int columns, std::map<int, tools::DbfField> fields = {});
  // One record; cells by column, the others blank.
  LegacyFile& add(const Cells& cells);
  void save(const std::string& path) const;

 private:
  std::vector<tools::DbfField> fields_;
  std::vector<std::vector<std::string>> records_;
};

// A legacy table of character fields only, written at once.
void writeLegacyTable(const std::string& path, int columns, const std::vector<Cells>& records);

// One export at a time against the suite's database, from legacy files written in a folder of
// the test's own, with a recording front end.
class ExportTest : public DatabaseSuite {
 protected:
  void SetUp() override;

  std::string path(const std::string& file) const { return folder + "/" + file; }
  void writeLegacy(const std::string& file, int columns, const std::vector<Cells>& records) {
    writeLegacyTable(path(file), columns, records);
  }

  RunSummary run(std::string_view exporter);
  // The message of the error that ends the run; "" when it ends without one.
  std::string runError(std::string_view exporter);
  // The same, for a run that must fail: one that does not is a test failure.
  std::string failingRun(std::string_view exporter);
  // Lets the connection go: a run's later commit can no longer bring anything back.
  void commitAndClose();

  Rows rows(const std::string& sql) { return testing::rows(database(), sql); }

  const RegionalSettings regional = RegionalSettings::brazilian();
  std::string folder;
  LoadOptions load;  // how the runs read their legacy files
  TargetDatabase db{regional, database().path()};
  Grid grid;
  RecordingUi ui;
};

}  // namespace exporta::testing
