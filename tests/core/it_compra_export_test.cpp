#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/export_fixture.h"

namespace exporta {
namespace {

using testing::Cells;
using testing::kNull;
using testing::Rows;

constexpr int kColumns = 29;  // itens002.DBF reads up to the substitution value in column 28

// An item with its figures filled and no tax block.
Cells item(const char* nota, const char* product, Cells more = {}) {
  Cells c{{0, nota}, {2, product}, {9, "1"}, {10, "150"}, {11, "150"}};
  for (const auto& [k, v] : more) c[k] = v;
  return c;
}

class PurchaseItemsExport : public testing::ExportTest {
 protected:
  static void SetUpTestSuite() {
    ExportTest::SetUpTestSuite();
    // Two invoices carry the legacy number 100: the first written takes its items.
    auto& d = database();
    d.execute("insert into ENTRADA (NUMERO, NOTA) values (7, 100)");
    d.execute("insert into ENTRADA (NUMERO, NOTA) values (8, 200)");
    d.execute("insert into ENTRADA (NUMERO, NOTA) values (9, 100)");
  }

  Rows keys() { return rows("select NUMERO, SEQ, PRODUTO from IT_ENTRADA order by NUMERO, SEQ"); }
};

TEST_F(PurchaseItemsExport, ItemsFindTheirInvoiceAndAreNumberedPerInvoice) {
  writeLegacy("itens002.DBF", kColumns,
              {
                  item("100", "1"),
                  item(" 100", "2"),
                  item("200", "3"),  // another invoice in between
                  item("100", ""),   // no product
                  item("", "4"),     // no invoice number
                  item("100", "000005"),
              });
  const RunSummary s = run("it_compra");
  EXPECT_EQ(keys(), (Rows{{"7", "1", "1"}, {"7", "2", "2"}, {"7", "3", "5"}, {"8", "1", "3"}}));
  EXPECT_EQ(s.rowsWritten, 4);
  EXPECT_EQ(s.rowsSkipped, 2);
  EXPECT_EQ(ui.windows.back()->message, "Exportando Itens NF Compra. Aguarde...");

  writeLegacy("itens002.DBF", kColumns, {});
  run("it_compra");
  EXPECT_TRUE(keys().empty());
}

TEST_F(PurchaseItemsExport, ComputedValuesComeFromTheStoredRoundedFigures) {
  writeLegacy(
      "itens002.DBF", kColumns,
      {
          // IPI 10 on 150; no ICMS; no substitution; discount and purchase price blank.
          item("100", "1", {{5, "10"}}),
          // ICMS 12 on 33.33; substitution 18 on 100.
          item("100", "2",
               {{6, "12"}, {11, "33,33"}, {26, "100"}, {28, "18"}, {17, "1,5"}, {13, "9,999"}}),
          // Substitution value 0: base and value kept, no rate.
          item("100", "3", {{26, "100"}, {28, "0"}}),
          // A substitution value without its base: none of the three.
          item("100", "4", {{28, "18"}}),
          // Rates of 0 still run their blocks.
          item("100", "5", {{5, "0"}, {6, "0"}, {10, "2,675"}, {9, "0,5"}}),
      });
  run("it_compra");
  // IPI, BASE_IPI, VALOR_IPI; ICMS, BASE_ICMS, VALOR_ICMS; SUBSTITUICAO, BASE_SUBSTITUICAO,
  // VALOR_SUBSTITUICAO.
  EXPECT_EQ(
      rows("select PRODUTO, IPI, BASE_IPI, VALOR_IPI, ICMS, BASE_ICMS, VALOR_ICMS, "
           "SUBSTITUICAO, BASE_SUBSTITUICAO, VALOR_SUBSTITUICAO from IT_ENTRADA order by SEQ"),
      (Rows{{"1", "10", "150", "15", kNull, kNull, kNull, kNull, kNull, kNull},
            {"2", kNull, kNull, kNull, "12", "33.33", "4", "18", "100", "18"},
            {"3", kNull, kNull, kNull, kNull, kNull, kNull, kNull, "100", "0"},
            {"4", kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
            {"5", "0", "150", "0", "0", "150", "0", kNull, kNull, kNull}}));
  EXPECT_EQ(rows("select PRODUTO, VALOR, QUANTIDADE, TOTAL, DESCONTO, DESCONTO_TOTAL, PRECO_COMPRA "
                 "from IT_ENTRADA order by SEQ"),
            (Rows{{"1", "150", "1", "150", "0", "0", "0"},
                  {"2", "150", "1", "33.33", "1.5", "1.5", "10"},
                  {"3", "150", "1", "150", "0", "0", "0"},
                  {"4", "150", "1", "150", "0", "0", "0"},
                  {"5", "2.68", "0.5", "150", "0", "0", "0"}}));
}

TEST_F(PurchaseItemsExport, AFailingRowStopsTheRunAndKeepsTheRowsBefore) {
  struct Case {
    Cells row;
    const char* message;
  };
  const Case cases[] = {
      {item("999", "2"), "Field 'NUMERO' must have a value"},
      {item("100", "2Y"), "'2Y' is not a valid integer value"},
      {item("100", "2", {{9, ""}}), "'' is not a valid floating point value"},
      {item("100", "2", {{26, "100"}}), "'' is not a valid floating point value"},
      {item("100", "2", {{5, "10%"}}), "'10%' is not a valid floating point value"},
      // The legacy number is read as the database reads it.
      {item("1O0", "2"), "conversion error from string \"1O0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    writeLegacy("itens002.DBF", kColumns, {item("200", "1"), c.row, item("200", "3")});
    EXPECT_EQ(runError("it_compra"), c.message);
    EXPECT_EQ(keys(), (Rows{{"8", "1", "1"}}));
  }
}

}  // namespace
}  // namespace exporta
