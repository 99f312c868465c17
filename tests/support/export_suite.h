#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "export/run_frame.h"
#include "export/target_database.h"
#include "platform/regional/regional_settings.h"
#include "source/grid.h"
#include "tests/support/recording_ui.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"

namespace exporta::testing {

// A legacy table whose columns the exporters read by position: character fields wide enough
// for any test text, except the columns given a field of their own (a date, a number).
class LegacyFile {
 public:
  explicit LegacyFile(int columns, std::map<int, tools::DbfField> fields = {});
  // One record; cells by column, the others blank.
  LegacyFile& add(const std::map<int, std::string>& cells);
  void save(const std::string& path) const;

 private:
  std::vector<tools::DbfField> fields_;
  std::vector<std::vector<std::string>> records_;
};

// One export run against the suite's database, with the legacy files in a folder of the test's
// own and a recording front end.
class ExportSuite : public DatabaseSuite {
 protected:
  void SetUp() override;

  RunSummary run(std::string_view exporter);
  // The run's error message; a run that does not fail is a test failure.
  std::string failingRun(std::string_view exporter);
  // Lets the connection go: a run's later commit can no longer bring anything back.
  void commitAndClose();

  Rows query(const std::string& sql) { return rows(database(), sql); }
  std::string path(const std::string& file) const { return folder + "/" + file; }

  const RegionalSettings regional = RegionalSettings::brazilian();
  std::string folder;
  TargetDatabase db{regional, database().path()};
  Grid grid;
  RecordingUi ui;
};

}  // namespace exporta::testing
