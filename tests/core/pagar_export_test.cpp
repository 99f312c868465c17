/*
 * Runs the "pagar" export on small legacy tables and compares what reaches the database with rows
 * worked out by hand. The suite setup inserts the suppliers and purchases a payable's key is
 * looked up in, so it has to come before the runs; each test then writes pagar.DBF, runs the
 * export and reads PAGAR back in key order. One test covers records that convert, repeat or are
 * passed over, the other records whose bad cell ends the run.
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

constexpr int kPayableColumns = 14;

// A payable that converts: document, supplier, dates and amounts.
Cells payable(const std::string& documento, const std::string& fornecedor, Cells cells = {}) {
  // Cells given by the caller win over these defaults, as {6, "999"} does over "100". Column 7,
  // the payment date, has no default, so DATA_PAGAMENTO is null unless a test sets it.
  return overlaid({{0, "COMPRA"},
                   {2, documento},
                   {3, fornecedor},
                   {4, "01/02/2009"},
                   {5, "03/03/2009"},
                   {6, "100"},
                   {8, "0"}},
                  cells);
}

class PayablesExport : public ExportTest {
 protected:
  static void SetUpTestSuite() {
    ExportTest::SetUpTestSuite();
    auto& d = database();
    d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (10, 'FERRAGENS SAO JORGE LTDA')");
    d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (11, 'TINTAS CORAL')");
    // Note 123456 is entered here for supplier 10 only, yet supplier 11's payable with that number
    // also expects series 1: the series is found by note number, whoever the supplier is.
    d.execute("insert into ENTRADA (NUMERO, NOTA, FORNECEDOR, SERIE) values (1, 123456, 10, 1)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, FORNECEDOR, SERIE) values (2, 222222, 11, null)");
    d.execute("insert into ENTRADA (NUMERO, NOTA, FORNECEDOR, SERIE) values (3, 333333, 11, 2)");
  }

  void writePayables(const std::vector<Cells>& records) {
    writeLegacy("pagar.DBF", kPayableColumns, records);
  }
  Rows pagar(const std::string& columns) {
    return rows("select " + columns + " from PAGAR order by FORNECEDOR, NUMERO, SERIE, SEQ");
  }
};

TEST_F(PayablesExport, DocumentCellsSuppliersSeriesAndBalances) {
  // A leftover instalment, which the run must clear: IT_PAGAR is expected empty afterwards.
  database().execute(
      "insert into IT_PAGAR (DOCUMENTO, FORNECEDOR, NUMERO, SERIE, SEQ, PARCELA) "
      "values ('NF', 10, 1, 1, 1, 1)");
  // A document is six digits and a sequence, after any leading N is dropped: 123456A gives 123456
  // and 1, N123456B gives 2, 1234567 gives 7.
  writePayables({
      payable("123456A", "ferragens sao jorge ltda",
              {{0, "nº 123456 parc 1/3 d'ávila"}, {6, "100"}, {7, "05/03/2009"}, {8, "40"}}),
      payable("N123456B", "FERRAGENS SAO JORGE LTDA"),
      payable("1234567", "FERRAGENS SAO JORGE LTDA"),
      payable("222222A", "TINTAS CORAL"),             // its purchase has no series: 0
      payable("123456A", ""),                         // no supplier: passed over
      payable("123456A", "FERRAGENS SAO JORGE LTDA",  // typed twice: dropped
              {{6, "999"}}),
      payable("123456A", "TINTAS CORAL"),  // the same invoice number, another supplier
      payable("333333C", "TINTAS CORAL", {{6, "55,555"}, {8, "0"}}),
  });
  const RunSummary s = run("pagar");

  // SALDO is amount less payment, 100 - 40 = 60, and 55,555 rounds to 55.56. Upper-casing leaves
  // accented letters alone, hence the lower-case á. The repeated key keeps the first record's 100,
  // not 999.
  EXPECT_EQ(pagar("DOCUMENTO, FORNECEDOR, NUMERO, SERIE, SEQ, EMISSAO, VENCIMENTO, VALOR, "
                  "DATA_PAGAMENTO, VALOR_PAGO, SALDO, REFERENCIA, SELECIONA_REGISTRO"),
            (Rows{{"NF", "10", "123456", "1", "1", "2009-02-01 00:00:00", "2009-03-03 00:00:00",
                   "100", "2009-03-05 00:00:00", "40", "60", "Nº 123456 PARC 1/3 D'áVILA", "1"},
                  {"NF", "10", "123456", "1", "2", "2009-02-01 00:00:00", "2009-03-03 00:00:00",
                   "100", kNull, "0", "100", "COMPRA", "1"},
                  {"NF", "10", "123456", "1", "7", "2009-02-01 00:00:00", "2009-03-03 00:00:00",
                   "100", kNull, "0", "100", "COMPRA", "1"},
                  {"NF", "11", "123456", "1", "1", "2009-02-01 00:00:00", "2009-03-03 00:00:00",
                   "100", kNull, "0", "100", "COMPRA", "1"},
                  {"NF", "11", "222222", "0", "1", "2009-02-01 00:00:00", "2009-03-03 00:00:00",
                   "100", kNull, "0", "100", "COMPRA", "1"},
                  {"NF", "11", "333333", "2", "3", "2009-02-01 00:00:00", "2009-03-03 00:00:00",
                   "55.56", kNull, "0", "55.56", "COMPRA", "1"}}));
  EXPECT_TRUE(rows("select * from IT_PAGAR").empty());
  EXPECT_EQ(s.rowsWritten, 6);
  EXPECT_EQ(s.rowsDuplicate, 1);
  EXPECT_EQ(s.rowsSkipped, 1);
  // Nine grid rows: every row counted moves the gauge but the first; the duplicate counts, the
  // row without a supplier does not.
  ASSERT_EQ(ui.windows.size(), 1u);
  EXPECT_EQ(ui.windows[0]->message, "Exportando Contas a Pagar. Aguarde...");
  // Six written and one duplicate make seven counted rows; less the first, six steps.
  EXPECT_EQ(ui.windows[0]->steps.size(), 6u);
  EXPECT_TRUE(ui.windows[0]->finished);
}

TEST_F(PayablesExport, AFailingPayableStopsTheRunAndKeepsThePayablesBefore) {
  struct Case {
    Cells bad;
    std::string message;
  };
  // These cases also fix the order of the checks. 999999A from NINGUEM lacks both supplier and
  // series, and the supplier is reported. 12345 has no purchase either, but its empty seventh
  // character fails first, so the sequence is converted before the key is checked.
  const Case cases[] = {
      {payable("123456C", "FORNECEDOR DESCONHECIDO"), "Field 'FORNECEDOR' must have a value"},
      {payable("999999A", "TINTAS CORAL"), "Field 'SERIE' must have a value"},
      {payable("999999A", "NINGUEM"), "Field 'FORNECEDOR' must have a value"},
      // An incomplete key stops the row before its dates and amounts are read.
      {payable("123456C", "FORNECEDOR DESCONHECIDO", {{6, ""}}),
       "Field 'FORNECEDOR' must have a value"},
      {payable("999999A", "TINTAS CORAL", {{4, "31/02/2009"}}), "Field 'SERIE' must have a value"},
      {payable("123456a", "TINTAS CORAL"), "'a' is not a valid integer value"},
      {payable("123456F", "TINTAS CORAL"), "'F' is not a valid integer value"},
      {payable("12345", "TINTAS CORAL"), "'' is not a valid integer value"},
      {payable("N12345XB", "TINTAS CORAL"),
       "'12345X' is not a valid integer value for field 'NUMERO'"},
      {payable("123456C", "TINTAS CORAL", {{6, ""}}), "'' is not a valid floating point value"},
      {payable("123456C", "TINTAS CORAL", {{5, "31/02/2009"}}),
       "'31/02/2009' is not a valid date and time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The bad record stands third: A and B must survive it, and D, valid but later, must never be
    // reached.
    writePayables({payable("123456A", "TINTAS CORAL"), payable("123456B", "TINTAS CORAL"), c.bad,
                   payable("123456D", "TINTAS CORAL")});
    EXPECT_EQ(runError("pagar"), c.message);
    // Windows may pile up over the passes, so the last one is this run's.
    EXPECT_FALSE(ui.windows.back()->finished);
    db.commitRetaining();  // nothing of the failed row may come back with a later commit
    EXPECT_EQ(pagar("NUMERO, SEQ"), (Rows{{"123456", "1"}, {"123456", "2"}}));
  }
}

}  // namespace
}  // namespace exporta
