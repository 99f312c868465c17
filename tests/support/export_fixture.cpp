/*
 * Builds legacy DBF tables in memory and runs a named export against the test database. LegacyFile
 * holds its records as rows of text until save passes them to a DbfWriter. SetUp makes a folder
 * named after the current test, and run hands it to runExport with the connection, grid, settings,
 * front end and load options. The error helpers are layered: failingRun calls runError, which
 * calls run.
 */
#include "tests/support/export_fixture.h"
#include "export/exporters.h"

#include <filesystem>
#include <stdexcept>

namespace exporta::testing {

LegacyFile::LegacyFile(int columns, std::map<int, tools::DbfField> fields) {
  for (int c = 0; c < columns; ++c) {
    auto own = fields.find(c);
    fields_.push_back(own != fields.end() ? own->second
                                          : tools::DbfField{"C" + std::to_string(c), 'C', 120, 0});
  }
}

LegacyFile& LegacyFile::add(const Cells& cells) {
  std::vector<std::string> record(fields_.size());
  // A column outside the table makes at() throw std::out_of_range: with 3 columns, 3 is refused,
  // and so is -1, which turns into a huge index.
  for (const auto& [column, text] : cells) record.at(static_cast<std::size_t>(column)) = text;
  records_.push_back(std::move(record));
  return *this;
}

void LegacyFile::save(const std::string& path) const {
  tools::DbfWriter writer(fields_);
  for (const auto& record : records_) writer.addRecord(record);
  writer.save(path);
}

void writeLegacyTable(const std::string& path, int columns, const std::vector<Cells>& records) {
  LegacyFile file(columns);
  for (const Cells& record : records) file.add(record);
  file.save(path);
}

void ExportTest::SetUp() {
  folder =
      database().folder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::create_directories(folder);
}

RunSummary ExportTest::run(std::string_view exporter) {
  const Exporter* e = findExporter(exporter);
  if (!e) throw std::logic_error("no export " + std::string(exporter));
  RunEnvironment env{db, grid, regional, ui, folder};
  env.load = load;
  return runExport(*e, env);
}

std::string ExportTest::runError(std::string_view exporter) {
  try {
    run(exporter);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

std::string ExportTest::failingRun(std::string_view exporter) {
  std::string message = runError(exporter);
  // An exception whose text is empty also counts as a run that did not fail.
  if (message.empty()) ADD_FAILURE() << exporter << " did not fail";
  return message;
}

void ExportTest::commitAndClose() {
  db.commitRetaining();
  db.close();
}

}  // namespace exporta::testing
