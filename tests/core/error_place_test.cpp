/*
 * Runs exports that must fail and checks the place their RunError carries: file, record, cell,
 * field and constraint, plus the text placeText builds from them. Each test sets up its fault in
 * small legacy files or in the database, lets failure() run the exporter and hand back the error,
 * then compares the parts and the wording. Cells count from 0 in the structure and from 1 in the
 * text. Constraints, indexes and ENTRADA rows that a test adds to the database are removed again
 * in the same test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "export/exporters.h"
#include "export/run/run_error.h"
#include "tests/core/reader_fixtures.h"
#include "tests/support/export_fixture.h"

namespace exporta {
namespace {

using testing::Cells;
using ::testing::HasSubstr;

// The error of a run that must fail, with its place.
class ErrorPlaces : public testing::ExportTest {
 protected:
  // Returns the caught RunError by value, so the caller can inspect it after the run is gone. A
  // run that succeeds marks the test as failed but still returns an error with an empty place, so
  // the caller's checks go on. An exception of another type is not caught here and ends the test.
  RunError failure(const Exporter& exporter, TargetDatabase& target) {
    RunEnvironment env{target, grid, regional, ui, folder};
    try {
      runExport(exporter, env);
    } catch (const RunError& e) {
      return e;
    }
    ADD_FAILURE() << exporter.name << " did not fail";
    return RunError("", {});
  }
};

// A group written without its code: nothing ever gave CADASTRO a value.
const Exporter& groupsWithoutCode() {
  // Static, because the case table keeps a pointer to it: the object must outlive this call.
  static const Exporter exporter{
      .name = "sem_codigo",
      .legacyFile = "GRUPO.DBF",
      .datasets = {"qrgrupo"},
      .progressMessage = "Teste",
      .progressStepMessage = {},
      .tablesEmptied = {"grupo"},
      .progressFactor = 0.01,
      .keyTest = [](const RowContext&) { return true; },
      .skippedRowsCounted = false,
      .beginRun = [](RowContext& run) -> RowBody {
        // The dataset is looked up once per run and the row body keeps a reference to it. The body
        // sets DESCRICAO alone, so post() meets CADASTRO with neither a value nor a cell to blame.
        Dataset& grupo = run.dataset("qrgrupo");
        return [&grupo](RowContext& r) {
          grupo.append();
          grupo.field("DESCRICAO").asText(r.col(1));
          grupo.post();
        };
      },
  };
  return exporter;
}

// Each place names the cell whose value failed and the field it was for, whatever was read or
// assigned after it; a broken key names its fields with their cells.
TEST_F(ErrorPlaces, EachFailureNamesItsCellAndField) {
  const Cells product{{0, "5"}, {2, "PARAFUSO"}, {7, "1"}, {9, "1"}, {10, "1"}, {12, "1"}};
  const Cells sale{{0, "123456"}, {6, "0"}, {7, "0"}, {8, "0"}, {9, "0"}, {25, "10"}, {26, "10"}};
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const Exporter* exporter;
    std::string file, message;
    std::uint64_t record;
    int column;  // -1: none
    std::string field, constraint;
    // True just when nothing assigned the field. SERIE, given an empty cell, fails with the same
    // kind of message, but its place has column 0 and this stays false.
    bool withoutValue = false;
  };
  const Case cases[] = {
      {"a required field given an empty cell", [&] { writeLegacy("vendas.DBF", 33, {sale}); },
       findExporter("nf_venda"), "vendas.DBF", "Field 'SERIE' must have a value", 1, 0, "SERIE",
       ""},
      {"a required field nothing gave a value",
       [&] {
         writeLegacy("GRUPO.DBF", 2, {{{0, "1"}, {1, "FERRAGENS"}}});
       },
       &groupsWithoutCode(), "GRUPO.DBF", "Field 'CADASTRO' must have a value", 1, -1, "CADASTRO",
       "", true},
      {"a name not found for a required field",
       [&] {
         // The cell holds 77, yet the message is the one for a missing value: the lookup finds
         // nothing, so NUMERO is left empty. The place still points at cell 0, where the looked-up
         // value came from.
         writeLegacy("itens002.DBF", 30, {{{0, "77"}, {2, "1"}, {9, "1"}, {10, "1"}, {11, "1"}}});
       },
       findExporter("it_compra"), "itens002.DBF", "Field 'NUMERO' must have a value", 1, 0,
       "NUMERO", ""},
      {"a duplicate key, read after other cells",
       [&] {
         // The first product goes in and the second repeats its code 5, hence record 2.
         writeLegacy("ESTOQUE.DBF", 40, {product, product});
       },
       findExporter("produto"), "ESTOQUE.DBF", "PK_PRODUTO", 2, 0, "CADASTRO", "PK_PRODUTO"},
      {"a CHECK of the target schema",
       [&] {
         // The constraint stays on for the cases that follow and is dropped after the loop. Cell 7
         // becomes -1, which breaks it on the first record.
         database().execute("alter table PRODUTO add constraint PRODUTO_PRECO check (PRECO >= 0)");
         writeLegacy("ESTOQUE.DBF", 40, {testing::overlaid(product, {{7, "-1"}})});
       },
       findExporter("produto"), "ESTOQUE.DBF", "PRODUTO_PRECO", 1, 7, "PRECO", "PRODUTO_PRECO"},
      {"a tax pair with a blank base",
       [&] {
         // Cell 19 is filled and cell 18 is not; the error must name the blank one.
         writeLegacy("compras.DBF", 40, {{{4, "FORNECEDOR"}, {19, "5"}}});
       },
       findExporter("entrada"), "compras.DBF", "'' is not a valid floating point value", 1, 18,
       "BASE_ICMS", ""},
      {"a coupon number the database cannot read",
       [&] {
         // The expected field is empty: the place gives the cell of the rejected text but no
         // field.
         writeLegacy("formpgto.DBF", 25, {{{0, "15/03/2009"}, {3, "0x1A"}, {4, "DINHEIRO"}}});
       },
       findExporter("cf"), "formpgto.DBF", "conversion error from string \"0x1A\"", 1, 3, "", ""},
      {"a later coupon item without a date",
       [&] {
         const Cells item{{0, "15/03/2009"}, {5, "15"}, {8, "1"},  {10, "1"},
                          {12, "2"},         {13, "0"}, {15, "2"}, {17, "N"}};
         // The second item is the first with its date blanked, so record 1 passes and record 2
         // fails.
         writeLegacy("pafregr5.DBF", 20, {item, testing::overlaid(item, {{0, ""}})});
       },
       findExporter("it_fiscal"), "pafregr5.DBF", "conversion error from string \"\"", 2, 0, "SEQ",
       ""},
      {"a query failing on the value it looks up",
       [&] {
         // Gives the lookup a row to compare with 'abc', so the server reports a conversion error
         // instead of finding nothing, as it does with 77 above.
         database().execute("insert into entrada (numero, nota) values (1, 12)");
         writeLegacy("itens002.DBF", 30, {{{0, "abc"}, {2, "1"}, {9, "1"}, {10, "1"}, {11, "1"}}});
       },
       findExporter("it_compra"), "itens002.DBF", "conversion error from string \"abc\"", 1, 0,
       "NUMERO", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const RunError e = failure(*c.exporter, db);
    EXPECT_THAT(e.what(), HasSubstr(c.message));
    const ErrorPlace& p = e.place();
    EXPECT_EQ(p.file, c.file);
    EXPECT_EQ(p.record, c.record);
    EXPECT_EQ(p.column, c.column) << placeText(p);
    // Cell 7, for instance, must be named C7 and shown as 'coluna 8'. With -1 there is no cell,
    // and neither is checked.
    if (c.column >= 0) {
      EXPECT_EQ(p.columnName, "C" + std::to_string(c.column));
      EXPECT_THAT(placeText(p), HasSubstr("coluna " + std::to_string(c.column + 1)));
    }
    EXPECT_EQ(p.field, c.field) << placeText(p);
    EXPECT_EQ(p.constraint, c.constraint);
    EXPECT_EQ(p.withoutValue, c.withoutValue) << placeText(p);
    if (c.withoutValue) {
      EXPECT_THAT(placeText(p), HasSubstr("que não recebeu valor"));
    }
    // The expected text has PRODUTO fixed in it, as both cases with a constraint break one of that
    // table, each on a single field.
    if (!c.constraint.empty()) {
      ASSERT_EQ(p.keyFields.size(), 1u);
      EXPECT_THAT(placeText(p), HasSubstr("restrição " + c.constraint + " de PRODUTO: " + c.field +
                                          " (coluna " + std::to_string(c.column + 1)));
    }
  }
  database().execute("alter table PRODUTO drop constraint PRODUTO_PRECO");
  database().execute("delete from entrada");
}

// A key of several fields names each of them, with the cell it came from or the value the row
// gave it.
TEST_F(ErrorPlaces, AKeyOfSeveralFieldsNamesEachWithItsCellOrValue) {
  const Cells item{{0, "15/03/2009"}, {5, "15"}, {8, "1"},  {10, "1"},
                   {12, "2"},         {13, "0"}, {15, "2"}, {17, "N"}};
  database().execute(
      "create unique index IT_FISCAL_PRODUTO on IT_FISCAL (CAIXA, SERIE, NUMERO, PRODUTO)");
  writeLegacy("pafregr5.DBF", 20, {item, item});
  const RunError e = failure(*findExporter("it_fiscal"), db);
  // Dropped before the checks, so that a failing ASSERT cannot leave the index behind.
  database().execute("drop index IT_FISCAL_PRODUTO");
  const ErrorPlace& p = e.place();
  EXPECT_EQ(p.constraint, "IT_FISCAL_PRODUTO");
  EXPECT_EQ(p.record, 2u);
  ASSERT_EQ(p.keyFields.size(), 4u);
  EXPECT_EQ(p.keyFields[0].field, "CAIXA");
  // No cell gave CAIXA its value, so the text can show the value alone.
  EXPECT_EQ(p.keyFields[0].column, -1);
  EXPECT_EQ(p.keyFields[0].value, "1");  // "001" into an integer column
  EXPECT_EQ(p.keyFields[1].field, "SERIE");
  EXPECT_EQ(p.keyFields[1].column, 0);
  EXPECT_EQ(p.keyFields[1].value, "15/03/2009");
  EXPECT_EQ(p.keyFields[3].field, "PRODUTO");
  EXPECT_EQ(p.keyFields[3].column, 8);
  EXPECT_EQ(placeText(p),
            "arquivo 'pafregr5.DBF', registro 2, restrição IT_FISCAL_PRODUTO de IT_FISCAL: "
            "CAIXA (valor '1'); SERIE (coluna 1 (C0), valor '15/03/2009'); NUMERO (coluna 6 "
            "(C5), valor '15'); PRODUTO (coluna 9 (C8), valor '1')");
}

// A file that fails to load names the file alone, whatever field the run before it assigned
// last on the same connection.
TEST_F(ErrorPlaces, ALoadFailureNamesNothingOfTheExportBefore) {
  const Cells product{{0, "5"}, {2, "PARAFUSO"}, {7, "1"}, {9, "1"}, {10, "1"}, {12, "1"}};
  writeLegacy("GRUPO.DBF", 2, {{{0, "FERRAGENS"}}});
  writeLegacy("ESTOQUE.DBF", 40, {product});
  // A memo pointing outside its file, as a broken .DBT leaves it.
  tools::DbfWriter clients({tools::DbfField{"OBS", 'M', 10, 0}});
  clients.addRecord({"texto"});
  std::string table = clients.dbfBytes();
  // The memo pointer starts at byte 66: a 32-byte header, one 32-byte field descriptor, the header
  // terminator and the record's deletion flag come first. The new text is also 10 characters, so
  // the table keeps its size and only the block number is wrong.
  table.replace(32 + 32 + 1 + 1, 10, "        99");
  fixtures::writeFile(path("CLIENTES.DBF"), table);
  fixtures::writeFile(path("CLIENTES.DBT"), clients.memoBytes());
  for (const char* before : {"grupo", "produto"}) {
    SCOPED_TRACE(before);
    run(before);
    const RunError e = failure(*findExporter("cliente"), db);
    EXPECT_THAT(e.what(), HasSubstr("está corrompido"));
    EXPECT_EQ(placeText(e.place()), "arquivo 'CLIENTES.DBF'");
  }
}

// A database that does not open is no legacy file's fault: the error has no place to show.
TEST_F(ErrorPlaces, ADatabaseThatDoesNotOpenHasNoLegacyPlace) {
  writeLegacy("GRUPO.DBF", 2, {{{0, "1"}, {1, "FERRAGENS"}}});
  // Built outside the try in failure(), so the error has to come from the run and not from this
  // constructor.
  TargetDatabase missing(regional, folder + "/nao_existe.fdb");
  const RunError e = failure(*findExporter("grupo"), missing);
  EXPECT_TRUE(e.place().file.empty());
  EXPECT_EQ(placeText(e.place()), "");
}

}  // namespace
}  // namespace exporta
