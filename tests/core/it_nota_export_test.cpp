/*
 * Checks how the "it_nota" export turns itens001.DBF records into IT_NOTA rows: numbering within
 * an invoice, stored figures and text, the three tax blocks, unit names, and what remains when an
 * item fails. Each test overlays a few cells on the convertible record from item, writes the file
 * with writeItems, runs the export and reads the table back through items. Product codes double as
 * row labels, which lets results be matched to the records that produced them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/export_fixture.h"

namespace exporta {
namespace {

using testing::Cells;
using testing::ExportTest;
using testing::kNull;
using testing::overlaid;
using testing::Rows;

constexpr int kItemColumns = 32;

// An item that converts: invoice key, product code, the figures every row needs, issued.
Cells item(const std::string& key, Cells cells = {}) {
  // The key in column 0 is six digits of invoice number followed by the series: 0000071 is number
  // 7, series 1. The tax cells are left out, so a test switches on a tax block by filling them.
  return overlaid({{0, key},
                   {1, "000123"},
                   {2, "PARAFUSO"},
                   {7, "UN"},
                   {8, "1"},
                   {9, "10"},
                   {10, "10"},
                   {12, "5"},
                   {25, "F"}},
                  cells);
}

class SalesItemsExport : public ExportTest {
 protected:
  void writeItems(const std::vector<Cells>& records) {
    writeLegacy("itens001.DBF", kItemColumns, records);
  }
  // Items in file order: the tests give each one its row as the product code.
  Rows items(const std::string& columns) {
    // PRODUTO has to sort as a number here: the units test goes up to code 20, and as text 10
    // would come before 2.
    return rows("select " + columns + " from IT_NOTA order by PRODUTO");
  }
};

// SEQ counts per invoice number without regard to the series: 0012341 and 0012342 are both number
// 1234 and get 1 and 2. Invoice 7 gets products 1, 2 and 6 as SEQ 1 to 3, since the skipped
// product 4 uses no number.
TEST_F(SalesItemsExport, ItemsAreNumberedPerInvoiceNumberAcrossInterruptions) {
  writeItems({
      item("0000071", {{1, "1"}}), item("0000071", {{1, "2"}}), item("0000081", {{1, "3"}}),
      item("0000071", {{1, "4"}, {25, ""}}),  // never issued: takes no number
      item("0000081", {{1, "5"}}), item("0000071", {{1, "6"}}), item("0012341", {{1, "7"}}),
      item("0012342", {{1, "8"}}),  // another series shares the number's sequence
  });
  const Rows expected{{"1", "1", "7", "1"},   {"2", "1", "7", "2"}, {"3", "1", "8", "1"},
                      {"5", "1", "8", "2"},   {"6", "1", "7", "3"}, {"7", "1", "1234", "1"},
                      {"8", "2", "1234", "2"}};
  const RunSummary s = run("it_nota");
  EXPECT_EQ(items("PRODUTO, SERIE, NUMERO, SEQ"), expected);
  EXPECT_EQ(s.rowsSkipped, 1);
  EXPECT_EQ(ui.windows.back()->message, "Exportando Itens NF Venda. Aguarde...");

  // A second run empties the table and numbers from 1 again.
  run("it_nota");
  EXPECT_EQ(items("PRODUTO, SERIE, NUMERO, SEQ"), expected);
}

TEST_F(SalesItemsExport, EveryColumnAndTheTaxBlocks) {
  struct Case {
    const char* what;
    Cells cells;
    // ICMS, BASE_ICMS, VALOR_ICMS, ALIQUOTA_IPI, BASE_IPI, VALOR_IPI, SUBSTITUICAO,
    // BASE_SUBSTITUICAO, VALOR_SUBSTITUICAO
    std::vector<std::string> expected;
  };
  // ICMS and IPI amounts are computed from the total in column 10 and rounded to two decimals: 12%
  // of 33.33 is 3.9996, stored as 4, and 10% of 55.55 is 5.555, stored as 5.56. With the rate
  // rounded first, 7,004 counts as 7 and gives 70, not 70.04. The substitution value is taken from
  // the file instead: 17% of 140 would be 23.8, but the cell's 6.8 is kept.
  const Case cases[] = {
      {"ICMS 17 on 100",
       {{5, "17"}, {10, "100"}},
       {"17", "100", "17", kNull, kNull, kNull, kNull, kNull, kNull}},
      {"ICMS 12 on 33,33",
       {{5, "12"}, {10, "33,33"}},
       {"12", "33.33", "4", kNull, kNull, kNull, kNull, kNull, kNull}},
      {"no ICMS rate although a total",
       {{5, ""}, {10, "100"}},
       {kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull}},
      {"IPI 10 on 55,55",
       {{4, "10"}, {10, "55,55"}},
       {kNull, kNull, kNull, "10", "55.55", "5.56", kNull, kNull, kNull}},
      {"the rate rounded first",
       {{5, "7,004"}, {10, "1000"}},
       {"7", "1000", "70", kNull, kNull, kNull, kNull, kNull, kNull}},
      {"substitution",
       {{27, "17"}, {29, "140"}, {31, "6,8"}},
       {kNull, kNull, kNull, kNull, kNull, kNull, "17", "140", "6.8"}},
      {"a substitution base without its rate",
       {{27, ""}, {29, "50"}, {31, "3"}},
       {kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull}},
  };
  std::vector<Cells> records{item("0000011", {{1, "1"},
                                              {2, "Chave de fenda 3/8\" ç"},
                                              {8, "2,5"},
                                              {9, "10,005"},
                                              {10, "25,01"},
                                              {12, "7,5"}})};
  int produto = 1;
  for (const Case& c : cases) {
    Cells cells = c.cells;
    // Codes start at 2 because the record above holds 1; that is why case i is found at stored[i +
    // 1].
    cells[1] = std::to_string(++produto);
    records.push_back(item("0000021", cells));
  }
  writeItems(records);
  run("it_nota");

  EXPECT_EQ(items("SERIE, NUMERO, SEQ, PRODUTO, DESCRICAO, UNIDADE, QUANTIDADE, VALOR, TOTAL, "
                  "ULTIMO_CUSTO")
                .front(),
            (std::vector<std::string>{"1", "1", "1", "1", "CHAVE DE FENDA 3/8A A", "UN", "2.5",
                                      "10.01", "25.01", "7.5"}));
  const Rows stored = items(
      "ICMS, BASE_ICMS, VALOR_ICMS, ALIQUOTA_IPI, BASE_IPI, VALOR_IPI, SUBSTITUICAO, "
      "BASE_SUBSTITUICAO, VALOR_SUBSTITUICAO");
  ASSERT_EQ(stored.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(stored[i + 1], cases[i].expected);
  }
}

TEST_F(SalesItemsExport, UnitsTheNewSystemKnowsAreNamedItsWay) {
  // A cell of blanks counts as UN, but a blank before text is kept, so " PC" stays as it is. Units
  // without a known name are cut to three characters: PECA gives PEC, not PC.
  const std::pair<const char*, const char*> cases[] = {
      {"pc.", "PC"},   {"PC", "PC"},   {"PE", "PC"},  {"POC", "PC"},       {"ºPC", "PC"},
      {"CJ", "KIT"},   {"kit", "KIT"}, {"mts", "MT"}, {"MT", "MT"},        {"PR", "PAR"},
      {"PAR", "PAR"},  {"169", "UN"},  {"", "UN"},    {"   ", "UN"},       {"CX", "CX"},
      {"PECA", "PEC"}, {" PC", " PC"}, {"Pç", "PA"},  {"UNIDADES", "UNI"}, {"M", "M"},
  };
  std::vector<Cells> records;
  int produto = 0;
  for (const auto& [cell, unit] : cases)
    records.push_back(item("0000011", {{1, std::to_string(++produto)}, {7, cell}}));
  writeItems(records);
  run("it_nota");

  const Rows stored = items("UNIDADE");
  ASSERT_EQ(stored.size(), std::size(cases));
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(std::string("'") + cases[i].first + "'");
    EXPECT_EQ(stored[i].front(), cases[i].second);
  }
}

TEST_F(SalesItemsExport, AFailingItemStopsTheRunAndKeepsTheItemsBefore) {
  struct Case {
    Cells cells;
    std::string message;
  };
  const Case cases[] = {
      {{{12, ""}}, "'' is not a valid floating point value"},
      {{{27, "17"}, {29, ""}, {31, "3"}}, "'' is not a valid floating point value"},
      {{{0, "000007"}}, "Field 'SERIE' must have a value"},
      {{{0, ""}}, "Field 'SERIE' must have a value"},
      {{{0, "0000X71"}}, "'0000X7' is not a valid integer value for field 'NUMERO'"},
      {{{1, "12A"}}, "'12A' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Cells bad = c.cells;
    // The bad item is product 3 unless the case is about the product code itself.
    bad[1] = bad.count(1) ? bad[1] : "3";
    writeItems({item("0000071", {{1, "1"}}), item("0000071", {{1, "2"}}), item("0000071", bad),
                item("0000071", {{1, "4"}})});
    EXPECT_EQ(runError("it_nota"), c.message);
    db.commitRetaining();  // nothing of the failed row may come back with a later commit
    // Product 4 is a good item placed after the failing one, so its absence shows that the run
    // stopped there.
    EXPECT_EQ(items("PRODUTO, SEQ"), (Rows{{"1", "1"}, {"2", "2"}}));
  }
}

}  // namespace
}  // namespace exporta
