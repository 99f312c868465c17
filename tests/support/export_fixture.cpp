#include "tests/support/export_fixture.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "tools/dbf/dbf_writer.h"

namespace exporta::testing {

void writeLegacyTable(const std::string& path, int columns,
                      const std::vector<LegacyRecord>& records) {
  std::vector<tools::DbfField> fields;
  for (int c = 0; c < columns; ++c) {
    std::size_t width = 1;
    for (const LegacyRecord& record : records)
      if (auto cell = record.find(c); cell != record.end())
        width = std::max(width, cell->second.size());
    fields.push_back(
        {"C" + std::to_string(c), 'C', static_cast<int>(std::min<std::size_t>(width, 254)), 0});
  }
  tools::DbfWriter writer(fields);
  for (const LegacyRecord& record : records) {
    std::vector<std::string> values(static_cast<std::size_t>(columns));
    for (const auto& [column, text] : record) values.at(static_cast<std::size_t>(column)) = text;
    writer.addRecord(values);
  }
  writer.save(path);
}

void ExportTest::SetUp() {
  folder =
      database().folder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::create_directories(folder);
}

RunSummary ExportTest::run(const std::string& exportName) {
  const Exporter* exporter = findExporter(exportName);
  if (!exporter) throw std::invalid_argument("no export named " + exportName);
  RunEnvironment env{db, grid, regional, ui, folder};
  return runExport(*exporter, env);
}

std::string ExportTest::failure(const std::string& exportName) {
  try {
    run(exportName);
  } catch (const std::exception& e) {
    return e.what();
  }
  ADD_FAILURE() << exportName << " ran without an error";
  return {};
}

}  // namespace exporta::testing
