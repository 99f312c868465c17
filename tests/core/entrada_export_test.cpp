/*
 * Runs the "entrada" export on small compras.DBF files and compares what it leaves in ENTRADA with
 * literal texts. The suite stores the suppliers and the carrier once; a test then writes the
 * legacy file, runs the export and queries the table. Legacy cells are pairs of zero-based column
 * and text, so a row lists just the columns it fills. The first test covers converted and skipped
 * rows, the second what remains when a row fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/export_fixture.h"

namespace exporta {
namespace {

using testing::Cells;
using testing::kNull;
using testing::Rows;

constexpr int kColumns = 40;  // compras.DBF reads up to the discount in column 39

class PurchasesExport : public testing::ExportTest {
 protected:
  // This static function hides the base class's, so the base setup has to be called by hand,
  // before database() is used. Both tests look up these suppliers.
  static void SetUpTestSuite() {
    ExportTest::SetUpTestSuite();
    auto& d = database();
    d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (10, 'FERRAGENS SAO JORGE LTDA')");
    d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (11, 'TINTAS CORAL')");
    d.execute("insert into TRANSPORTADORA (CADASTRO, NOME) values (7, 'RAPIDO SUL')");
  }

  Rows headers() {
    return rows(
        "select NUMERO, NOTA, FORNECEDOR, SERIE, EMISSAO, RECEBIMENTO, TRANSPORTADORA, NATUREZA "
        "from ENTRADA order by NUMERO");
  }
  Rows figures() {
    return rows(
        "select NUMERO, TOTAL_PRODUTO, TOTAL, OUTRAS_DESPESAS, FRETE, DESCONTO, DESCONTO_PRODUTO, "
        "VALOR_IPI, BASE_IPI, VALOR_ICMS, BASE_ICMS, VALOR_SUBSTITUICAO, BASE_SUBSTITUICAO "
        "from ENTRADA order by NUMERO");
  }
};

TEST_F(PurchasesExport, InvoicesNumberedInFileOrderWithTheirPartiesAndFigures) {
  // The first two rows have an empty or blank supplier and are skipped without using up a NUMERO.
  // In the fourth, "123,456" is stored as 123.46, the discount "2,5" fills both DESCONTO and
  // DESCONTO_PRODUTO, and the IPI base is the product total, 110.
  writeLegacy(
      "compras.DBF", kColumns,
      {
          {{0, "1"}, {4, ""}, {26, "9"}},
          {{0, "2"}, {4, "   "}, {26, "9"}},
          {{0, "100"},
           {1, "001"},
           {4, "TINTAS CORAL"},
           {6, "05/03/2009"},
           {7, "12,5"},
           {13, "RAPIDO SUL"},
           {16, "07/03/2009"},
           {18, "100"},
           {19, "17"},
           {26, "150"},
           {27, "100"}},
          // The same legacy number again, for another supplier.
          {{0, "100"},
           {4, "ferragens sao jorge ltda"},
           {6, "06/03/2009 14:20:00"},
           {9, "3"},
           {20, "5"},
           {21, "50"},
           {25, "10"},
           {26, "123,456"},
           {27, "110"},
           {39, "2,5"}},
          // Found by its first 12 characters; no number, no dates; an ICMS base without value.
          {{1, "2"}, {4, "Ferragens Sao Paulo"}, {13, "TRANSPORTADORA X"}, {18, "80"}},
      });
  const RunSummary s = run("entrada");

  // Series "001" becomes 1, the time 14:20 is dropped, and a missing receipt date takes the issue
  // date. An unknown carrier gives null.
  EXPECT_EQ(
      headers(),
      (Rows{{"1", "100", "11", "1", "2009-03-05 00:00:00", "2009-03-07 00:00:00", "7", "2"},
            {"2", "100", "10", kNull, "2009-03-06 00:00:00", "2009-03-06 00:00:00", kNull, "2"},
            {"3", kNull, "10", "2", kNull, kNull, kNull, "2"}}));
  // TOTAL_PRODUTO, TOTAL, OUTRAS_DESPESAS, FRETE, DESCONTO, DESCONTO_PRODUTO, then the IPI,
  // ICMS and substitution pairs, value first.
  EXPECT_EQ(figures(),
            (Rows{{"1", "100", "150", "0", "12.5", "0", "0", "0", "0", "17", "100", "0", "0"},
                  {"2", "110", "123.46", "3", "0", "2.5", "2.5", "10", "110", "0", "0", "5", "50"},
                  {"3", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}}));
  EXPECT_EQ(s.rowsWritten, 3);
  EXPECT_EQ(s.rowsSkipped, 2);
  EXPECT_EQ(ui.windows.back()->message, "Exportando NF Compra. Aguarde...");

  // An empty legacy file still clears the rows of the run before.
  writeLegacy("compras.DBF", kColumns, {});
  run("entrada");
  EXPECT_TRUE(headers().empty());
}

TEST_F(PurchasesExport, AFailingRowStopsTheRunAndTheNextRunNumbersFromOne) {
  const Cells good{{0, "5"}, {4, "TINTAS CORAL"}, {6, "01/02/2009"}};
  struct Case {
    Cells row;
    const char* message;
  };
  // Each row names a supplier, so it is converted rather than skipped. The first has an ICMS value
  // but no base, and the empty base is an error, while a base without a value was accepted above.
  const Case cases[] = {
      {{{4, "TINTAS CORAL"}, {19, "12"}}, "'' is not a valid floating point value"},
      {{{4, "TINTAS CORAL"}, {1, "1A"}}, "'1A' is not a valid integer value for field 'SERIE'"},
      {{{4, "TINTAS CORAL"}, {0, "12A"}}, "'12A' is not a valid integer value"},
      {{{4, "TINTAS CORAL"}, {6, "31/02/2009"}}, "'31/02/2009' is not a valid date and time"},
      {{{4, "TINTAS CORAL"}, {7, "abc"}}, "'abc' is not a valid floating point value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    writeLegacy("compras.DBF", kColumns, {good, c.row, good});
    EXPECT_EQ(runError("entrada"), c.message);
    // The good row before the failure stays and the one after it is never reached. NUMERO is 1 in
    // every case because each run replaces the rows of the previous one.
    EXPECT_EQ(rows("select NUMERO, NOTA from ENTRADA"), (Rows{{"1", "5"}}));
  }
}

}  // namespace
}  // namespace exporta
