#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "export/exporters.h"
#include "export/run/run_frame.h"
#include "export/target/target_database.h"
#include "source/grid.h"
#include "tests/core/reader_fixtures.h"
#include "tests/support/recording_ui.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"
#include "tools/generator/sample_data.h"

namespace exporta {
namespace {

using testing::DatabaseSuite;
using testing::RecordingUi;
using testing::Rows;
using tools::DbfField;
using tools::DbfWriter;

// A field of a record read straight from the file's bytes, trailing blanks dropped: what the
// place of an error must point at, found without the reader that made the grid.
std::string rawField(const std::string& path, std::uint64_t record, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
  };
  const std::size_t headerLength = u16(8), recordLength = u16(10);
  std::size_t offset = 1;  // the deletion mark
  for (std::size_t d = 32; d + 32 <= headerLength && bytes[d] != '\x0D'; d += 32) {
    const std::string fieldName = bytes.substr(d, 11).c_str();
    const std::size_t length = static_cast<unsigned char>(bytes[d + 16]);
    if (fieldName == name) {
      std::string text = bytes.substr(headerLength + (record - 1) * recordLength + offset, length);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return text;
    }
    offset += length;
  }
  ADD_FAILURE() << "no field " << name << " in " << path;
  return {};
}

// Every user table with all its rows, in a stable order.
std::map<std::string, Rows> everyTable(const std::string& path) {
  std::map<std::string, Rows> all;
  for (const auto& t : testing::rows(path,
                                     "select trim(rdb$relation_name) from rdb$relations "
                                     "where rdb$system_flag = 0 and rdb$view_blr is null")) {
    Rows r = testing::rows(path, "select * from " + t[0]);
    std::sort(r.begin(), r.end());
    all[t[0]] = std::move(r);
  }
  return all;
}

class CheckRun : public DatabaseSuite {
 protected:
  void SetUp() override {
    folder =
        database().folder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder);
    database().execute("delete from grupo");
    database().execute("delete from cliente");
  }

  // Groups coded by column 1, so that a code that is no number fails the row.
  Exporter codedGroups(const std::string& file) {
    Exporter e;
    e.name = "teste";
    e.legacyFile = file;
    e.datasets = {"qrgrupo"};
    e.progressMessage = "Exportando...";
    e.tablesEmptied = {"grupo"};
    e.keyTest = [](const RowContext& r) { return !r.col(0).trim().empty(); };
    e.beginRun = [](RowContext& run) -> RowBody {
      Dataset& grupo = run.dataset("qrgrupo");
      return [&grupo](RowContext& r) {
        grupo.append();
        grupo.field("CADASTRO").asInteger(r.col(1).toInt());
        grupo.field("DESCRICAO").asText(r.col(0));
        r.lookups().buscar_cliente(r.col(2));
        grupo.post();
      };
    };
    return e;
  }

  RunSummary run(const Exporter& e, bool check = false) {
    TargetDatabase db(regional, database().path());
    RunEnvironment env{db, grid, regional, ui, folder};
    env.check = check;
    RunSummary s = runExport(e, env);
    if (check) db.rollbackRetaining();
    return s;
  }

  // The error of a run that must fail.
  RunError failure(const Exporter& e) {
    try {
      run(e);
    } catch (const RunError& error) {
      return error;
    }
    ADD_FAILURE() << "no RunError";
    return RunError("", {});
  }

  const RegionalSettings regional = RegionalSettings::brazilian();
  std::string folder;
  Grid grid;
  RecordingUi ui;
};

// The record number counts the deleted records before it, as dBase tools show it; a sheet's
// row number counts the rows it leaves out.
TEST_F(CheckRun, AnErrorTellsItsFileRecordColumnCellAndTargetField) {
  DbfWriter writer({DbfField{"NOME", 'C', 20, 0}, DbfField{"CODIGO", 'C', 10, 0},
                    DbfField{"CLIENTE", 'C', 20, 0}});
  writer.addRecord({"A", "1", ""});
  writer.addRecord({"APAGADO", "2", ""}, true);
  writer.addRecord({"APAGADO", "3", ""}, true);
  writer.addRecord({"B", "O12", ""});
  writer.save(folder + "/GRUPOS.DBF");

  fixtures::XlsxParts sheet;
  sheet.sharedStrings = "<si><t>NOME</t></si><si><t>A</t></si><si><t>B</t></si>";
  sheet.sheetData =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
      R"(<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2"><v>1</v></c></row>)"
      R"(<row r="6"><c r="A6" t="s"><v>2</v></c><c r="B6" t="inlineStr"><is><t>1,5x</t></is></c></row>)";
  fixtures::writeFile(folder + "/GRUPOS.xlsx", fixtures::xlsxBytes(sheet));

  struct Case {
    std::string file;
    Grid::SourceKind kind;
    std::uint64_t record;
    std::string columnName, cell, placeText;
  };
  const Case cases[] = {
      {"GRUPOS.DBF", Grid::SourceKind::Record, 4, "CODIGO", "O12",
       "arquivo 'GRUPOS.DBF', registro 4, coluna 2 (CODIGO), valor 'O12', campo GRUPO.CADASTRO"},
      {"GRUPOS.xlsx", Grid::SourceKind::SheetRow, 6, "", "1,5x",
       "arquivo 'GRUPOS.xlsx', linha 6, coluna 2, valor '1,5x', campo GRUPO.CADASTRO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const RunError e = failure(codedGroups(c.file));
    EXPECT_EQ(std::string(e.what()), "'" + c.cell + "' is not a valid integer value");
    const ErrorPlace& p = e.place();
    EXPECT_EQ(p.file, c.file);
    EXPECT_EQ(p.sourceKind, c.kind);
    EXPECT_EQ(p.record, c.record);
    EXPECT_EQ(p.column, 1);
    EXPECT_EQ(p.columnName, c.columnName);
    EXPECT_EQ(p.cell, c.cell);
    EXPECT_EQ(p.table, "GRUPO");
    EXPECT_EQ(p.field, "CADASTRO");
    EXPECT_EQ(placeText(p), c.placeText);
    // The row before it stays, as before.
    EXPECT_EQ(testing::rows(database(), "select cadastro, descricao from grupo"),
              (Rows{{"1", "A"}}));
  }
}

TEST_F(CheckRun, AFailedRowIsRecordedAndUndoneTheNextOnesGoOnAndNothingStays) {
  database().execute("insert into grupo (cadastro, descricao) values (77, 'ANTES')");
  database().execute("insert into cliente (cadastro, nome) values (1, 'MARIA')");
  DbfWriter writer({DbfField{"NOME", 'C', 20, 0}, DbfField{"CODIGO", 'C', 10, 0},
                    DbfField{"CLIENTE", 'C', 20, 0}});
  writer.addRecord({"A", "1", "MARIA"});
  writer.addRecord({"B", "x", "JOSE"});  // fails: its name must not count
  writer.addRecord({"C", "2", "JOSE"});
  writer.addRecord({"D", "2", "ANA"});  // the key repeats: the database refuses the row
  writer.addRecord({"E", "3", "JOSE"});
  writer.addRecord({"F", "4", ""});  // no name asked: not a name not found
  writer.addRecord({"G", "5", "ANA"});
  writer.addRecord({"H", "6", "JOSE"});
  writer.save(folder + "/GRUPOS.DBF");

  const RunSummary s = run(codedGroups("GRUPOS.DBF"), true);
  EXPECT_EQ(s.rowsRead, 8);
  EXPECT_EQ(s.rowsWritten, 6);
  // Every record has its fate: the two refused ones failed, none was left unreached.
  EXPECT_EQ(s.recordsInFile, 8);
  EXPECT_EQ(s.rowsFailed, 2);
  EXPECT_EQ(s.rowsNotReached, 0);
  ASSERT_EQ(s.problems.size(), 2u);
  EXPECT_EQ(s.problems[0].message, "'x' is not a valid integer value");
  EXPECT_EQ(placeText(s.problems[0].place),
            "arquivo 'GRUPOS.DBF', registro 2, coluna 2 (CODIGO), valor 'x', campo GRUPO.CADASTRO");
  EXPECT_NE(s.problems[1].message.find("GRUPO"), std::string::npos) << s.problems[1].message;
  EXPECT_EQ(s.problems[1].place.record, 4u);
  EXPECT_EQ(s.problems[1].place.table, "GRUPO");
  // The key the insert broke, its field and the cell that field got.
  EXPECT_EQ(s.problems[1].place.field, "CADASTRO");
  EXPECT_EQ(s.problems[1].place.cell, "2");
  EXPECT_FALSE(s.problems[1].place.constraint.empty());

  EXPECT_EQ(s.rowsUnresolved, 4);  // C, E, G and H; D was refused
  ASSERT_EQ(s.unresolved.size(), 2u);
  EXPECT_EQ(s.unresolved[0].lookup, "cliente");
  EXPECT_EQ(s.unresolved[0].value, "JOSE");
  EXPECT_EQ(s.unresolved[0].count, 3);  // counted per lookup asked, the refused row's too
  EXPECT_EQ(s.unresolved[1].value, "ANA");
  EXPECT_EQ(s.unresolved[1].count, 2);

  EXPECT_EQ(testing::rows(database(), "select cadastro, descricao from grupo"),
            (Rows{{"77", "ANTES"}}));
}

// A shop with one fault per file: every export runs, each fault is listed with its place, the
// later exports see what the earlier ones wrote, and the database is left as it was.
TEST_F(CheckRun, AFaultyShopIsCheckedWholeAndTheDatabaseStaysAsItWas) {
  const std::string good = folder + "/boa", faulty = folder + "/falhas";
  std::filesystem::create_directories(good);
  std::filesystem::create_directories(faulty);
  tools::writeSampleData(good, 40, 3);
  tools::SampleDataOptions options;
  options.rows = 60;
  options.seed = 5;
  options.faults = true;
  tools::writeSampleData(faulty, options);
  {
    TargetDatabase db(regional, database().path());
    RunEnvironment env{db, grid, regional, ui, good};
    for (const Exporter* e : allExporters()) runExport(*e, env);
    db.close();
  }
  const auto before = everyTable(database().path());
  ASSERT_FALSE(before.at("PRODUTO").empty());

  std::map<std::string, RunSummary> summaries;
  {
    TargetDatabase db(regional, database().path());
    RunEnvironment env{db, grid, regional, ui, faulty};
    env.check = true;
    for (const Exporter* e : allExporters()) summaries[e->name] = runExport(*e, env);
    // What the check wrote is visible to it before the rollback.
    EXPECT_NE(testing::rows(db, "select count(*) from produto"),
              testing::rows(database(), "select count(*) from produto"));
    db.closeSequence();
  }
  EXPECT_EQ(everyTable(database().path()), before);

  for (const std::string name : {"grupo", "fornecedor", "transportadora"})
    EXPECT_TRUE(summaries.at(name).problems.empty()) << name;
  // The export, its file, and a word of the message of its fault.
  struct Fault {
    std::string exporter, file, message;
  };
  const Fault faults[] = {
      {"produto", "ESTOQUE.DBF", "is not a valid integer value"},
      {"produto", "ESTOQUE.DBF", "'' is not a valid floating point value"},
      {"cliente", "CLIENTES.DBF", "is not a valid date and time"},
      {"cf", "formpgto.DBF", "is not a valid floating point value"},
      {"it_fiscal", "pafregr5.DBF", "is not a valid floating point value"},
      {"entrada", "compras.DBF", "is not a valid floating point value"},
      {"it_compra", "itens002.DBF", "Field 'NUMERO' must have a value"},
      {"nf_venda", "vendas.DBF", "is not a valid floating point value"},
      {"nf_venda", "nfe.DBF", ""},
      {"it_nota", "itens001.DBF", "is not a valid floating point value"},
      {"pagar", "pagar.DBF", "FORNECEDOR"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.exporter + " " + f.file);
    const RunSummary& s = summaries.at(f.exporter);
    const RunSummary::Problem* found = nullptr;
    for (const auto& p : s.problems)
      if (p.place.file == f.file && p.message.find(f.message) != std::string::npos) found = &p;
    ASSERT_NE(found, nullptr) << [&] {
      std::string all;
      for (const auto& p : s.problems) all += p.message + " @ " + placeText(p.place) + "\n";
      return all;
    }();
    const ErrorPlace& place = found->place;
    ASSERT_GT(place.record, 0u);
    if (place.column >= 0) {
      // The stored text, as the grid shows a number: no padding, the decimal comma.
      std::string raw = rawField(faulty + "/" + f.file, place.record, place.columnName);
      raw.erase(0, raw.find_first_not_of(' ') == std::string::npos ? raw.size()
                                                                   : raw.find_first_not_of(' '));
      std::replace(raw.begin(), raw.end(), '.', ',');
      EXPECT_EQ(raw, place.cell) << placeText(place);
    }
    if (f.file != "nfe.DBF") {
      EXPECT_FALSE(place.table.empty()) << placeText(place);
    }
  }
  EXPECT_GT(summaries.at("cf").rowsUnresolved, 0);
}

// A batched run keeps a row's single write until the row ends and marks only a row that does
// more: every export of a shop with a fault in every file must still stop at the same row, with
// the same message and place, leaving the same rows as a run that commits each row.
TEST_F(CheckRun, EveryExportStopsAtItsFaultWithTheSameRowsBatchedOrRowByRow) {
  tools::SampleDataOptions options;
  options.rows = 60;
  options.seed = 9;
  options.faults = true;
  tools::writeSampleData(folder, options);

  struct Outcome {
    std::string error;
    std::map<std::string, Rows> tables;  // the export's own tables, as committed
  };
  const auto runAll = [&](int rowsPerCommit) {
    std::map<std::string, Outcome> outcomes;
    for (const Exporter* e : allExporters()) {
      Outcome& o = outcomes[e->name];
      {
        TargetDatabase db(regional, database().path());
        RunEnvironment env{db, grid, regional, ui, folder};
        env.rowsPerCommit = rowsPerCommit;
        try {
          runExport(*e, env);
        } catch (const RunError& error) {
          o.error = std::string(error.what()) + " @ " + placeText(error.place());
        }
        // Only what was committed counts: the rest goes with the connection.
      }
      for (const std::string& table : e->tablesEmptied) {
        Rows r = testing::rows(database().path(), "select * from " + table);
        std::sort(r.begin(), r.end());
        o.tables[table] = std::move(r);
      }
    }
    return outcomes;
  };

  const auto rowByRow = runAll(1);
  int failed = 0;
  for (const auto& [name, o] : rowByRow) failed += o.error.empty() ? 0 : 1;
  ASSERT_GE(failed, 8);
  for (const int rowsPerCommit : {7, 1000}) {
    const auto batched = runAll(rowsPerCommit);
    for (const auto& [name, o] : rowByRow) {
      SCOPED_TRACE(name + " --lote " + std::to_string(rowsPerCommit));
      EXPECT_EQ(batched.at(name).error, o.error);
      EXPECT_EQ(batched.at(name).tables, o.tables);
    }
  }
}

}  // namespace
}  // namespace exporta
