/*
 * Writes legacy DBF tables from cells given by column and runs one export at a time on them. SetUp
 * has to come before run, because it creates the test's folder and run passes that folder to
 * runExport. A failure travels as an exception, which failingRun turns into its message.
 */
#include "tests/support/export_suite.h"

#include <filesystem>
#include <stdexcept>

namespace exporta::testing {

LegacyFile::LegacyFile(int columns, std::map<int, tools::DbfField> fields) {
  for (int c = 0; c < columns; ++c) {
    auto own = fields.find(c);
    fields_.push_back(own != fields.end() ? own->second
                                          : tools::DbfField{"C" + std::to_string(c), 'C', 100, 0});
  }
}

LegacyFile& LegacyFile::add(const std::map<int, std::string>& cells) {
  std::vector<std::string> record(fields_.size());
  // at() throws std::out_of_range for a column the table does not have, so a mistyped number
  // cannot pass silently.
  for (const auto& [column, text] : cells) record.at(static_cast<std::size_t>(column)) = text;
  records_.push_back(std::move(record));
  return *this;
}

void LegacyFile::save(const std::string& path) const {
  tools::DbfWriter writer(fields_);
  for (const auto& record : records_) writer.addRecord(record);
  writer.save(path);
}

void ExportSuite::SetUp() {
  folder =
      database().folder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::create_directories(folder);
}

RunSummary ExportSuite::run(std::string_view exporter) {
  const Exporter* e = findExporter(exporter);
  if (!e) throw std::logic_error("no export " + std::string(exporter));
  RunEnvironment env{db, grid, regional, ui, folder};
  return runExport(*e, env);
}

std::string ExportSuite::failingRun(std::string_view exporter) {
  try {
    run(exporter);
  } catch (const std::exception& e) {
    return e.what();
  }
  // ADD_FAILURE marks the test as failed without leaving it, so the caller still gets an empty
  // string back.
  ADD_FAILURE() << exporter << " did not fail";
  return {};
}

void ExportSuite::commitAndClose() {
  db.commitRetaining();
  db.close();
}

}  // namespace exporta::testing
