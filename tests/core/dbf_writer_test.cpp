#include "tools/dbf/dbf_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/regional/regional_settings.h"
#include "source/grid.h"
#include "source/loader.h"

namespace exporta {
namespace {

namespace fs = std::filesystem;
using tools::DbfField;
using tools::DbfStreamWriter;
using tools::DbfWriter;

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DbfWriterFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        (fs::temp_directory_path() / ("exporta_dbf_writer_" + std::to_string(::getpid()))).string();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

const std::vector<DbfField> kClientFields = {{"NOME", 'C', 12, 0}, {"VALOR", 'N', 8, 2},
                                             {"DATA", 'D', 8, 0},  {"ATIVO", 'L', 1, 0},
                                             {"OBS", 'M', 10, 0},  {"NOTA", 'M', 10, 0}};

struct Record {
  std::vector<std::string> values;
  bool deleted;
};

// Memo texts around the block size (the two 0x1A may spill into a block of their own), empty
// memos, accents of code page 850, a cut text and deleted records.
std::vector<Record> clientRecords() {
  return {{{"JOÃO", "12.50", "20240131", "T", "linha 1\r\nlinha 2", ""}, false},
          {{"", "", "", "", "", ""}, false},
          {{"MARIA DA CONCEIÇÃO", "-3.00", "19991231", "F", std::string(510, 'a'), "b"}, true},
          {{"ZÉ", "0.10", "", "", std::string(511, 'c'), std::string(1024, 'd')}, false},
          {{"ÜLTIMO", "99999.99", "20000229", "F", "", "ação"}, true}};
}

TEST_F(DbfWriterFiles, StreamedTableHasTheInMemoryBytes) {
  DbfWriter memory(kClientFields);
  DbfStreamWriter stream(path("CLIENTES.DBF"), kClientFields);
  for (const Record& r : clientRecords()) {
    memory.addRecord(r.values, r.deleted);
    stream.addRecord(r.values, r.deleted);
  }
  EXPECT_EQ(stream.size(), clientRecords().size());
  stream.close();
  EXPECT_EQ(fileBytes(path("CLIENTES.DBF")), memory.dbfBytes());
  EXPECT_EQ(fileBytes(path("CLIENTES.DBT")), memory.memoBytes());

  // And save() writes the same bytes again.
  memory.save(path("saved.dbf"));
  EXPECT_EQ(fileBytes(path("saved.dbf")), memory.dbfBytes());
  EXPECT_EQ(fileBytes(path("saved.dbt")), memory.memoBytes());

  const Grid grid = [&] {
    Grid g;
    carregar_dados_grid(g, path("CLIENTES.DBF"), RegionalSettings::brazilian());
    return g;
  }();
  EXPECT_EQ(grid.rowCount(), 1 + 3);  // the field names, then the records not deleted
  EXPECT_EQ(grid.cell(0, 1), "JOÃO");
}

// Records changed after they were written end as if they had been added that way.
TEST_F(DbfWriterFiles, ChangesInPlaceAndCopiesMatchAddingTheRecordsSo) {
  const std::vector<Record> records = clientRecords();
  DbfStreamWriter stream(path("CLIENTES.DBF"), kClientFields);
  for (const Record& r : records) stream.addRecord(r.values, r.deleted);
  stream.addCopy(0, true);   // memo texts copied to new blocks
  stream.addCopy(2, false);  // a deleted record copied as a live one
  stream.addCopy(3, true);   // memo texts over a block long
  stream.setCell(1, 0, "NOVO NOME LONGO DEMAIS");
  stream.setCell(4, 1, "7.25");
  EXPECT_EQ(stream.format().cellText(stream.record(1), 0), "NOVO NOME LO");
  EXPECT_EQ(stream.format().cellText(stream.record(4), 1), "7.25");
  EXPECT_EQ(stream.format().cellText(stream.record(2), 0), "MARIA DA CON");
  EXPECT_THROW(stream.setCell(0, 4, "texto"), std::logic_error);  // memo cells only by adding
  EXPECT_THROW(stream.setCell(0, 1, "123456789"), std::invalid_argument);
  EXPECT_THROW(stream.record(records.size() + 3), std::out_of_range);
  stream.close();

  std::vector<Record> expected = records;
  expected.push_back({records[0].values, true});
  expected.push_back({records[2].values, false});
  expected.push_back({records[3].values, true});
  expected[1].values[0] = "NOVO NOME LONGO DEMAIS";
  expected[4].values[1] = "7.25";
  DbfWriter memory(kClientFields);
  for (const Record& r : expected) memory.addRecord(r.values, r.deleted);
  EXPECT_EQ(fileBytes(path("CLIENTES.DBF")), memory.dbfBytes());
  EXPECT_EQ(fileBytes(path("CLIENTES.DBT")), memory.memoBytes());
}

// More than the write buffer holds: records read back and changed whether they are already in
// the file or still waiting in memory.
TEST_F(DbfWriterFiles, ReadsAndChangesRecordsOnBothSidesOfTheBuffer) {
  const std::vector<DbfField> fields = {{"CODIGO", 'N', 8, 0}, {"TEXTO", 'C', 120, 0}};
  const int count = 20000;  // 2.4 MB of records
  auto values = [](int i) {
    return std::vector<std::string>{std::to_string(i), "item nº " + std::to_string(i)};
  };
  DbfStreamWriter stream(path("itens.dbf"), fields, 0x00);
  DbfWriter memory(fields, 0x00);
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < count; ++i) {
    stream.addRecord(values(i));
    rows.push_back(values(i));
  }
  for (int i : {0, 8000, count - 2}) {
    EXPECT_EQ(stream.format().cellText(stream.record(i), 1), "item nº " + std::to_string(i));
    stream.swapRecords(i, i + 1);
    std::swap(rows[i], rows[i + 1]);
  }
  stream.addRecord(values(count));
  rows.push_back(values(count));
  stream.setCell(count, 0, "-1");  // still in the buffer
  rows[count][0] = "-1";
  stream.setCell(3, 1, "início");
  rows[3][1] = "início";
  stream.close();
  for (const auto& row : rows) memory.addRecord(row);
  EXPECT_EQ(fileBytes(path("itens.dbf")), memory.dbfBytes());
}

// A full disk is an exception, and what it leaves behind is no table a reader takes.
TEST_F(DbfWriterFiles, AWriteThatFailsThrowsAndLeavesNoTableThatLooksComplete) {
  const std::vector<DbfField> fields = {{"NOME", 'C', 200, 0}};
  const std::vector<std::string> row = {std::string(200, 'x')};

  DbfWriter memory(fields);
  memory.addRecord(row);
  EXPECT_THROW(memory.save("/dev/full"), std::runtime_error);

  {  // fails at close, the records being fewer than the buffer holds
    DbfStreamWriter stream("/dev/full", fields);
    stream.addRecord(row);
    EXPECT_THROW(stream.close(), std::runtime_error);
  }
  {  // fails while the records are added
    DbfStreamWriter stream("/dev/full", fields);
    EXPECT_THROW(for (int i = 0; i < 20000; ++i) stream.addRecord(row), std::runtime_error);
  }
  EXPECT_THROW(DbfStreamWriter(dir_ + "/missing/T.DBF", fields), std::runtime_error);

  // A table given up half way, as after a failure: its header is never written.
  {
    DbfStreamWriter stream(path("HALF.DBF"), fields);
    for (int i = 0; i < 10000; ++i) stream.addRecord(row);
  }
  EXPECT_GT(fs::file_size(path("HALF.DBF")), 1000000u);
  Grid grid;
  EXPECT_THROW(carregar_dados_grid(grid, path("HALF.DBF"), RegionalSettings::brazilian()),
               LoadError);
}

TEST(DbfFormat, CellTextsComeBackAsTheyWereGiven) {
  const tools::DbfFormat format(kClientFields, 0x02);
  std::string memo;
  std::uint32_t next = 1;
  const std::string record =
      format.record({"  AÇÃO º", "-0.50", "20240101", "T", "nota", ""}, false, memo, next);
  ASSERT_EQ(record.size(), format.recordLength());
  EXPECT_EQ(format.cellText(record, 0), "  AÇÃO º");  // leading blanks are the text's own
  EXPECT_EQ(format.cellText(record, 1), "-0.50");
  EXPECT_EQ(format.cellText(record, 2), "20240101");
  EXPECT_EQ(format.cellText(record, 3), "T");
  EXPECT_EQ(format.cellText(record, 4), "1");  // the memo's first block
  EXPECT_EQ(format.cellText(record, 5), "");
  EXPECT_EQ(next, 2u);
  EXPECT_EQ(memo.size(), 512u);
}

}  // namespace
}  // namespace exporta
