#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "export/run_frame.h"
#include "export/target_database.h"
#include "source/grid.h"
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

// Writes a legacy table whose every column is a character field, so a cell reaches the grid as
// written (less its trailing blanks), whatever it holds.
inline void writeLegacyTable(const std::string& path, int columns,
                             const std::vector<Cells>& records) {
  std::vector<tools::DbfField> fields;
  for (int c = 0; c < columns; ++c) fields.push_back({"C" + std::to_string(c), 'C', 120, 0});
  tools::DbfWriter writer(fields);
  for (const Cells& record : records) {
    std::vector<std::string> values(static_cast<std::size_t>(columns));
    for (const auto& [c, v] : record) values.at(static_cast<std::size_t>(c)) = v;
    writer.addRecord(values);
  }
  writer.save(path);
}

// One export at a time against the suite's database, from legacy files written in a folder of
// the test's own.
class ExportTest : public DatabaseSuite {
 protected:
  void SetUp() override {
    folder =
        database().folder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder);
  }

  void writeLegacy(const std::string& file, int columns, const std::vector<Cells>& records) {
    writeLegacyTable(folder + "/" + file, columns, records);
  }

  RunSummary run(const std::string& name) {
    RunEnvironment env{db, grid, regional, ui, folder};
    env.load = load;
    return runExport(*findExporter(name), env);
  }

  // The message of the error that ends the run; "" when it ends without one.
  std::string runError(const std::string& name) {
    try {
      run(name);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  Rows rows(const std::string& sql) { return testing::rows(database(), sql); }

  const RegionalSettings regional = RegionalSettings::brazilian();
  std::string folder;
  LoadOptions load;  // how the runs read their legacy files
  TargetDatabase db{regional, database().path()};
  Grid grid;
  RecordingUi ui;
};

}  // namespace exporta::testing
