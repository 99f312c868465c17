/*
 * Checks how the "it_fiscal" export turns pafregr5.DBF records into IT_FISCAL rows: which items
 * are kept, how they are numbered and stored, and what remains after a bad record. The tests build
 * records with item, write them with writeLegacy, start the export through run or runError, and
 * read the table back with SQL. SERIE is the year of the date in column 0; with the coupon number
 * from column 5 it decides which items share a SEQ count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/export_fixture.h"

namespace exporta {
namespace {

using testing::Cells;
using testing::Rows;

constexpr int kColumns = 20;  // pafregr5.DBF

// An item that stands, with its figures filled.
Cells item(const char* date, const char* coupon, const char* product, Cells more = {}) {
  // Keys are column positions counted from 0. Column 17 decides whether an item is exported: N or
  // n keeps it, S or blank skips it.
  Cells c{{0, date},  {5, coupon}, {8, product}, {9, "PARAFUSO"}, {10, "1"},
          {11, "UN"}, {12, "2"},   {13, "0"},    {15, "2"},       {17, "N"}};
  for (const auto& [k, v] : more) c[k] = v;
  return c;
}

class CouponItemsExport : public testing::ExportTest {
 protected:
  Rows items() {
    return rows(
        "select CAIXA, SERIE, NUMERO, SEQ, PRODUTO from IT_FISCAL order by SERIE, NUMERO, SEQ");
  }
};

// Coupon 15 of 2009 receives products 1, 2 and 6 as SEQ 1 to 3: coupon 16 in between does not
// restart the count, and the skipped products 4 and 5 leave no gap. Coupon 15 of 2010 starts at 1
// again because its series differs.
TEST_F(CouponItemsExport, ItemsAreNumberedPerCouponAcrossInterruptions) {
  writeLegacy("pafregr5.DBF", kColumns,
              {
                  item("15/03/2009", "15", "1"),
                  item("15/03/2009 10:00:00", "15", "2"),
                  item("15/03/2009", "16", "3"),  // another coupon in between
                  item("15/03/2009", "15", "4", {{17, "S"}}),
                  item("15/03/2009", "15", "5", {{17, ""}}),
                  item("15/03/2009", "15", "6", {{17, "n"}}),
                  item("02/01/2010", "15", "7"),  // the same number a year later
                  item("15/03/2009", "16", "8"),
              });
  const RunSummary s = run("it_fiscal");
  EXPECT_EQ(items(), (Rows{{"1", "2009", "15", "1", "1"},
                           {"1", "2009", "15", "2", "2"},
                           {"1", "2009", "15", "3", "6"},
                           {"1", "2009", "16", "1", "3"},
                           {"1", "2009", "16", "2", "8"},
                           {"1", "2010", "15", "1", "7"}}));
  EXPECT_EQ(s.rowsWritten, 6);
  EXPECT_EQ(s.rowsSkipped, 2);
  EXPECT_EQ(ui.windows.back()->message, "Exportando Itens do C.F. . Aguarde...");

  writeLegacy("pafregr5.DBF", kColumns, {});
  run("it_fiscal");
  EXPECT_TRUE(items().empty());
}

TEST_F(CouponItemsExport, FiguresDescriptionAndUnit) {
  struct Case {
    const char* unit;
    const char* stored;
  };
  // Known spellings match in either case, and a blank unit becomes UN. Other units are cut to
  // three characters, so UNIDADES gives UNI, not UN.
  const Case units[] = {
      {"pc", "PC"},   {"PC.", "PC"},       {"PE", "PC"},   {"POC", "PC"},  {"ºPC", "PC"},
      {"PCT", "PCT"}, {"CJ", "KIT"},       {"kit", "KIT"}, {"MTS.", "MT"}, {"MT", "MT"},
      {"PAR", "PAR"}, {"pr", "PAR"},       {"169", "UN"},  {"", "UN"},     {"pç", "PA"},
      {" PC", " PC"}, {"UNIDADES", "UNI"}, {"KG", "KG"},
  };
  std::vector<Cells> records;
  int coupon = 0;
  // The counter supplies the product code; the coupon number stays 1, so SEQ follows the order of
  // units and the rows can be compared by index.
  for (const Case& u : units)
    records.push_back(item("01/02/2009", "1", std::to_string(++coupon).c_str(), {{11, u.unit}}));
  const std::string longDescription = "chave de fenda ção " + std::string(70, 'y');
  // Halves round away from zero: 2,675 gives 2.68 and -0,005 gives -0.01. TOTAL is the file's
  // 4.01, not 1.5 times 2.68, which is 4.02. The 89-character description is cut to 80.
  records.push_back(
      item("01/02/2009", "2", "0099",
           {{9, longDescription}, {10, "1,5"}, {12, "2,675"}, {13, "-0,005"}, {15, "4,01"}}));
  writeLegacy("pafregr5.DBF", kColumns, records);
  run("it_fiscal");

  const Rows stored = rows("select PRODUTO, UNIDADE from IT_FISCAL where NUMERO = 1 order by SEQ");
  ASSERT_EQ(stored.size(), std::size(units));
  for (std::size_t i = 0; i < std::size(units); ++i) {
    SCOPED_TRACE(units[i].unit);
    EXPECT_EQ(stored[i][1], units[i].stored);
  }
  EXPECT_EQ(
      rows("select PRODUTO, DESCRICAO, QUANTIDADE, VALOR, DESCONTO, TOTAL from IT_FISCAL "
           "where NUMERO = 2"),
      (Rows{{"99", "CHAVE DE FENDA AAO " + std::string(61, 'Y'), "1.5", "2.68", "-0.01", "4.01"}}));
}

TEST_F(CouponItemsExport, AFailingRowStopsTheRunAndKeepsTheRowsBefore) {
  const Cells good = item("15/03/2009", "15", "1");
  struct Case {
    std::vector<Cells> records;
    const char* message;
    int kept;
  };
  const Case cases[] = {
      {{good, item("15/03/2009", "15", "2", {{10, ""}}), good},
       "'' is not a valid floating point value",
       1},
      {{good, item("15/03/2009", "15", "2X"), good}, "'2X' is not a valid integer value", 1},
      {{good, item("15/03/2009", "15a", "2"), good}, "'15a' is not a valid integer value", 1},
      {{good, item("15/03/2009", "15", "2", {{15, "abc"}}), good},
       "'abc' is not a valid floating point value",
       1},
      // Without a date the series is empty: the item number query reads it once items exist;
      // before, the post finds the series missing.
      {{good, item("", "15", "2"), good}, "conversion error from string \"\"", 1},
      {{item("", "15", "2"), good}, "Field 'SERIE' must have a value", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    writeLegacy("pafregr5.DBF", kColumns, c.records);
    EXPECT_EQ(runError("it_fiscal"), c.message);
    // The count covers this run alone: the last case expects 0 although the case before it left
    // one row.
    EXPECT_EQ(items().size(), static_cast<std::size_t>(c.kept));
  }
}

}  // namespace
}  // namespace exporta
