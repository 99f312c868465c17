#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/documents/run_facts.h"
#include "tests/support/export_fixture.h"
#include "tests/support/literal_query.h"

namespace exporta {
namespace {

using testing::Cells;
using testing::kNull;
using testing::Rows;

constexpr int kColumns = 25;  // formpgto.DBF reads up to the client name in column 24

// Series and numbers as a legacy file may hold them, plain or not.
const std::pair<const char*, const char*> kCouponKeys[] = {
    {"2009", "16"},
    {"2009", "15"},
    {" 2009 ", " 16 "},
    {"2009", "16.0"},
    {"2009.0", "16"},
    {"2009", "15.5"},
    {"2009", "16.4"},
    {"2009.4", "16"},
    {"2009", "1.6e1"},
    {"2009", "160e-1"},
    {"2009", ".16e2"},
    {"2009", "16."},
    {"+2009", "+16"},
    {"2009", "-16"},
    {"2010", "15"},
    {"2010", "16"},
    {"2009", "1e19"},
    {"2009", "99999999999"},
    {"", "16"},
    {"2009", ""},
    {"abc", "xyz"},
    {"2009", "abc"},
    {"2008", "abc"},
    {"2009", "16e"},
    {"2009", "1 6"},
    {"2009", "-"},
    {"2009", "0x10"},
    {"0x7D9", "16"},
    {"2009", "1e400"},
    {"2009", "16.0000000000000000000001"},
    {"20090000000000000000000000000000e-28", "16"},
    {"20'09", "16"},
};

class CouponsExport : public testing::ExportTest {
 protected:
  static void SetUpTestSuite() {
    ExportTest::SetUpTestSuite();
    database().execute("insert into CLIENTE (CADASTRO, NOME) values (1, 'JOSE DA SILVA')");
    database().execute("insert into CLIENTE (CADASTRO, NOME) values (2, '" + kLongStored + "')");
  }

  Rows coupons() {
    return rows(
        "select CAIXA, SERIE, NUMERO, CLIENTE, NOME_CLIENTE, DATA, JURO, DESCONTO, STATUS, "
        "TOTAL_PRODUTO, TOTAL from FISCAL order by SERIE, NUMERO");
  }

  // A client typed with 60 characters; the register holds its cleaned first 50.
  static inline const std::string kLongTyped = "D'ÁVILA " + std::string(52, 'x');
  static inline const std::string kLongStored = "DAAVILA " + std::string(42, 'X');
};

Cells payment(const char* date, const char* number, const char* form, Cells more) {
  more[0] = date;
  more[3] = number;
  more[4] = form;
  return more;
}

TEST_F(CouponsExport, OneCouponPerTillSeriesAndNumberFromItsFirstCashRow) {
  writeLegacy(
      "formpgto.DBF", kColumns,
      {
          payment("15/03/2009", "15", "DINHEIRO",
                  {{12, "N"}, {19, "0"}, {21, "10,5"}, {24, "JOSE DA SILVA"}}),
          // Paid again in cash: the coupon is already written, its totals stay.
          payment("15/03/2009 10:30:00", "15", "DINHEIRO",
                  {{17, "3"}, {19, "1"}, {21, "99"}, {24, "OUTRO"}}),
          // The same number a year later is another coupon.
          payment("02/01/2010 08:00:00", "15", "dinheiro",
                  {{12, "s"}, {17, "1,234"}, {19, "0,5"}, {21, "2,675"}, {24, "jose da silva"}}),
          // Partly by card: the cash row makes the coupon.
          payment("16/03/2009", "16", "CARTÃO DÉBITO", {{19, "0"}, {21, "50"}}),
          payment("16/03/2009", "16", "DINHEIRO",
                  {{17, "0"}, {19, "0"}, {21, "20"}, {24, kLongTyped}}),
          payment("17/03/2009", "17", " DINHEIRO", {{19, "0"}, {21, "5"}}),
          payment("17/03/2009", "  ", "DINHEIRO", {}),
          payment("18/03/2009", "18", "CHEQUE", {}),
      });
  const RunSummary s = run("cf");

  const std::string fifty = kLongStored;
  EXPECT_EQ(coupons(), (Rows{{"1", "2009", "15", "1", "JOSE DA SILVA", "2009-03-15 00:00:00", "0",
                              "0", "Faturado", "10.5", "10.5"},
                             // Looked up with all 60 characters: no client; the name kept with 50.
                             {"1", "2009", "16", kNull, fifty, "2009-03-16 00:00:00", "0", "0",
                              "Faturado", "20", "20"},
                             // Not upper-cased for the lookup; upper-cased where stored.
                             {"1", "2010", "15", kNull, "JOSE DA SILVA", "2010-01-02 00:00:00",
                              "0.5", "1.23", "Estornado", "2.68", "2.68"}}));
  EXPECT_EQ(s.rowsRead, 8);
  EXPECT_EQ(s.rowsWritten, 3);
  EXPECT_EQ(s.rowsSkipped, 4);
  EXPECT_EQ(s.rowsDuplicate, 1);
  ASSERT_EQ(ui.windows.size(), 1u);
  EXPECT_EQ(ui.windows[0]->message, "Exportando Cupons. Aguarde...");
  EXPECT_TRUE(ui.windows[0]->finished);

  // A rerun replaces; a file of its header only empties the table.
  writeLegacy("formpgto.DBF", kColumns, {});
  run("cf");
  EXPECT_TRUE(coupons().empty());
}

TEST_F(CouponsExport, AFailingRowStopsTheRunAndKeepsTheRowsBefore) {
  const Cells good = payment("14/03/2009", "14", "DINHEIRO", {{19, "0"}, {21, "1"}});
  struct Case {
    Cells row;
    const char* message;
  };
  const Case cases[] = {
      {payment("19/03/2009", "19", "DINHEIRO", {{21, "5"}}),
       "'' is not a valid floating point value"},
      {payment("19/03/2009", "19", "DINHEIRO", {{19, "0"}, {21, "5"}, {17, "1.5"}}),
       "'1.5' is not a valid floating point value"},
      {payment("31/02/2009", "19", "DINHEIRO", {{19, "0"}, {21, "5"}}),
       "'31/02/2009' is not a valid date and time"},
      // The duplicate test reads the number before the mapping does, as the database would.
      {payment("19/03/2009", "19a", "DINHEIRO", {{19, "0"}, {21, "5"}}),
       "conversion error from string \"19a\""},
      {payment("", "19", "DINHEIRO", {{19, "0"}, {21, "5"}}), "conversion error from string \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    writeLegacy("formpgto.DBF", kColumns, {good, c.row, good});
    EXPECT_EQ(runError("cf"), c.message);
    EXPECT_EQ(rows("select SERIE, NUMERO from FISCAL"), (Rows{{"2009", "14"}}));
    EXPECT_FALSE(ui.windows.back()->finished);
  }
}

// existe_cupom's answers and errors against the literal query on FISCAL.
TEST_F(CouponsExport, TheDuplicateTestAnswersAsTheQueryOnTheCouponKey) {
  auto literalQuery = [](const char* serie, const char* numero) {
    return testing::literal(database(), "select 1 from fiscal where caixa = '001' and serie = " +
                                            testing::sqlQuoted(serie) +
                                            " and numero = " + testing::sqlQuoted(numero));
  };
  auto inMemory = [](const documents::CouponKeys& k, const char* serie, const char* numero) {
    return testing::mapped([&]() -> std::optional<int> {
      return k.existe_cupom(serie, numero) ? 1 : std::optional<int>();
    });
  };

  documents::CouponKeys written;
  for (const auto& [serie, numero] : kCouponKeys) {  // nothing written yet
    SCOPED_TRACE(std::string(serie) + "|" + numero);
    EXPECT_EQ(inMemory(written, serie, numero), literalQuery(serie, numero));
  }
  database().execute("insert into FISCAL (CAIXA, SERIE, NUMERO) values (1, 2009, 16)");
  database().execute("insert into FISCAL (CAIXA, SERIE, NUMERO) values (1, 2010, 15)");
  written.written(2009, 16);
  written.written(2010, 15);
  for (const auto& [serie, numero] : kCouponKeys) {
    SCOPED_TRACE(std::string(serie) + "|" + numero);
    EXPECT_EQ(inMemory(written, serie, numero), literalQuery(serie, numero));
  }
}

// The run's check answers as the literal query on the database at hand: on the bundled schema,
// which searches FISCAL's key, and on one without that key, which scans the rows and reads the
// texts as whole numbers.
TEST_F(CouponsExport, TheDuplicateTestAnswersAsTheQueryOnAnySchema) {
  database().execute("delete from FISCAL");
  database().execute("insert into FISCAL (CAIXA, SERIE, NUMERO) values (1, 2009, 16)");
  database().execute("insert into FISCAL (CAIXA, SERIE, NUMERO) values (1, 2010, 15)");
  for (const bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "bundled schema" : "FISCAL without its key");
    if (!keyed) database().execute("alter table FISCAL drop constraint PK_FISCAL");
    documents::CouponCheck check(db);
    check.written().written(2009, 16);
    check.written().written(2010, 15);
    for (const auto& [serie, numero] : kCouponKeys) {
      SCOPED_TRACE(std::string(serie) + "|" + numero);
      EXPECT_EQ(
          testing::mapped([&]() -> std::optional<int> {
            return check.existe_cupom(serie, numero) ? 1 : std::optional<int>();
          }),
          testing::literal(database(), "select 1 from fiscal where caixa = '001' and serie = " +
                                           testing::sqlQuoted(serie) +
                                           " and numero = " + testing::sqlQuoted(numero)));
    }
  }
  db.commitRetaining();
  database().execute("delete from FISCAL");
  database().execute(
      "alter table FISCAL add constraint PK_FISCAL primary key (CAIXA, SERIE, NUMERO)");
}

}  // namespace
}  // namespace exporta
