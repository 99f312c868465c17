/*
 * Runs the "produto" export on an ESTOQUE.DBF built by each test and checks the PRODUTO rows, the
 * warnings and the run's summary. Records are collected in a LegacyFile and have to be saved
 * before the run reads them; groups, suppliers and one classification are inserted once for the
 * suite, for the lookups to find. Two tests follow cells through their conversion rules, and two
 * stop the run at a bad or repeated product and check that the earlier ones stay.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/export_fixture.h"

namespace exporta {
namespace {

using testing::ExportTest;
using testing::kNull;
using testing::LegacyFile;
using testing::Rows;

// ESTOQUE.DBF: 40 fields, read by position.
constexpr int kColumns = 40;
// Positions count from zero: kClassificacao = 38 is the thirty-ninth of the 40 fields.
enum Col {
  kCodigo = 0,
  kReferencia = 1,
  kDescricao = 2,
  kGrupo = 3,
  kFornecedor = 4,
  kUnidade = 6,
  kPreco = 7,
  kCusto = 9,
  kCustoMedio = 10,
  kSaldo = 12,
  kTributo = 21,
  kIcms = 22,
  kInativo = 31,
  kClassificacao = 38,
};

// A product that converts: the cells a test does not care about hold valid numbers.
std::map<int, std::string> product(std::map<int, std::string> cells) {
  // emplace leaves a cell that is already there untouched, so a test can pass an empty or broken
  // number and have it reach the export; only absent cells become "1".
  for (int col : {kPreco, kCusto, kCustoMedio, kSaldo}) cells.emplace(col, "1");
  return cells;
}

class ProductsExport : public ExportTest {
 protected:
  // What the groups and suppliers exports wrote before, and a classification that only an
  // uncleaned text finds (the target database comes with the others).
  static void SetUpTestSuite() {
    ExportTest::SetUpTestSuite();
    database().execute("insert into GRUPO (CADASTRO, DESCRICAO) values (1, 'FERRAGENS')");
    database().execute("insert into GRUPO (CADASTRO, DESCRICAO) values (2, 'TINTAS')");
    database().execute(
        "insert into FORNECEDOR (CADASTRO, NOME) values (7, 'DISTRIBUIDORA SAO JORGE')");
    // Supplier names are looked up cleaned, with the apostrophe and accented letters each turned
    // into A: CASA D'ÁGUA becomes CASA DAAGUA and finds supplier 8.
    database().execute("insert into FORNECEDOR (CADASTRO, NOME) values (8, 'CASA DAAGUA')");
    database().execute(
        "insert into CLASSIFICACAO_FISCAL (CADASTRO, DESCRICAO) values (90, 'D''AGUA')");
  }
};

TEST_F(ProductsExport, EveryColumnFollowsItsRuleAndTheLookupsFindOrLeaveNull) {
  LegacyFile file(kColumns);
  // The reference is upper-cased, cleaned and cut to 20 characters, so ção becomes AAO and the
  // text ends at TEX. The description keeps its accents and quote marks. Halves round away from
  // zero: -0,005 gives -0.01.
  file.add({{kCodigo, "  12"},
            {kReferencia, "ref-ção/1 e mais texto longo"},
            {kDescricao, "Parafuso 1/4\" d'água ção"},
            {kGrupo, "FERRAGENS"},
            {kFornecedor, "DISTRIBUIDORA SÃO JORGE"},
            {kUnidade, "pc"},
            {kPreco, "12,5"},
            {kCusto, "3,456"},
            {kCustoMedio, "-0,005"},
            {kSaldo, "12"},
            {kTributo, "f"},
            {kIcms, "017"},
            {kInativo, "FALSO"},
            {kClassificacao, "8471301299"}});
  file.add({{kCodigo, "   "}, {kPreco, "não é número"}});  // no code: passed over unread
  // The group is matched as typed, so "ferragens" misses FERRAGENS and stays null, while the
  // classification is upper-cased first and d'agua finds 90. Absent unit, tax and ICMS cells fall
  // back to UN, 000 and 0.
  file.add({{kCodigo, "7"},
            {kGrupo, "ferragens"},
            {kFornecedor, "CASA D'ÁGUA"},
            {kPreco, "0"},
            {kCusto, "0,1"},
            {kCustoMedio, "1e2"},
            {kSaldo, "-3"},
            {kClassificacao, "d'agua"}});
  // A supplier or classification that is not found leaves a null and does not stop the run.
  file.add(product({{kCodigo, "0009"},
                    {kFornecedor, "FORNECEDOR NÃO CADASTRADO"},
                    {kUnidade, "ºPC"},
                    {kTributo, "0600"},
                    {kIcms, "fff"},
                    {kInativo, "falso"},
                    {kClassificacao, "99999999"}}));
  file.save(path("ESTOQUE.DBF"));

  const RunSummary s = run("produto");

  const std::string n = kNull;
  // CADASTRO sorts as a number, so the rows come as 7, 9, 12 although the file holds 12, 7, 9.
  EXPECT_EQ(
      rows("select CADASTRO, REFERENCIA, DESCRICAO, GRUPO, FORNECEDOR, UNIDADE, PRECO, "
           "ULTIMO_CUSTO, CUSTO_MEDIO, SALDO, TRIBUTO, ICMS, INATIVO, CODIGO_NCM from PRODUTO "
           "order by 1"),
      (Rows{{"7", n, n, n, "8", "UN", "0", "0.1", "100", "-3", "000", "0", "1", "90"},
            {"9", n, n, n, n, "PC", "1", "1", "1", "1", "060", "0", "1", n},
            {"12", "REF-AAO/1 E MAIS TEX", "PARAFUSO 1/4\" D'áGUA çãO", "1", "7", "PC", "12.5",
             "3.46", "-0.01", "12", "00F", "17", "2", "1"}}));
  // These columns hold the same values for all three products, however much their cells differ.
  const std::vector<std::string> constants = {"2", "1", "1", "1", "1"};
  EXPECT_EQ(rows("select CONTROLA_ESTOQUE, ACERTO, EXPORTAR_BALANCA, PAGA_COMISSAO, EXPORTADO "
                 "from PRODUTO order by CADASTRO"),
            (Rows{constants, constants, constants}));
  EXPECT_TRUE(ui.warnings.empty());
  EXPECT_EQ(s.rowsWritten, 3);
  EXPECT_EQ(s.rowsSkipped, 1);

  ASSERT_EQ(ui.windows.size(), 1u);
  EXPECT_EQ(ui.windows[0]->message, "Exportando Produtos. Aguarde...");
  // Without this check an empty list would let the loop below pass unseen.
  ASSERT_FALSE(ui.windows[0]->steps.empty());
  for (const auto& step : ui.windows[0]->steps)
    EXPECT_EQ(step.message, "Exportando Produtos. Aguarde...");
}

TEST_F(ProductsExport, UnitTaxSituationIcmsAndInactiveRules) {
  struct Case {
    const char* unit;
    const char* tributo;
    const char* icms;
    const char* inativo;
    std::vector<std::string> stored;  // UNIDADE, TRIBUTO, ICMS, INATIVO
  };
  // TRIBUTO is cut to three characters and padded with zeros on the left: 0600 gives 060, f gives
  // 00F. ICMS is 17 only for exactly "017"; FFF in either case and an empty cell give 0 quietly,
  // anything else gives 0 with a warning, even "17". INATIVO is 2 only for exactly "FALSO", so a
  // leading space or small letters give 1.
  const Case cases[] = {
      {"pc", "f", "017", "FALSO", {"PC", "00F", "17", "2"}},
      {"POC", "60", "FFF", "falso", {"PC", "060", "0", "1"}},
      {"PE", "060", "fff", "False", {"PC", "060", "0", "1"}},
      {"Pc.", "0600", "", "", {"PC", "060", "0", "1"}},
      {"ºPC", "", "012", " FALSO", {"PC", "000", "0", "1"}},
      {"ºPCX", "ç1", "012", "VERDADEIRO", {"PC", "0A1", "0", "1"}},
      {" PC", "0", "17", "FALSO", {" PC", "000", "0", "2"}},
      {"cj", "", "18", "", {"KIT", "000", "0", "1"}},
      {"kit", "", "", "", {"KIT", "000", "0", "1"}},
      {"mts", "", "", "", {"MT", "000", "0", "1"}},
      {"mt", "", "", "", {"MT", "000", "0", "1"}},
      {"pr", "", "", "", {"PAR", "000", "0", "1"}},
      {"par", "", "", "", {"PAR", "000", "0", "1"}},
      {"169", "", "", "", {"UN", "000", "0", "1"}},
      {"", "", "", "", {"UN", "000", "0", "1"}},
      {"UNIDADES", "", "", "", {"UNI", "000", "0", "1"}},
      {"M", "", "", "", {"M", "000", "0", "1"}},
      {"PÇ", "", "", "", {"PA", "000", "0", "1"}},
      {"ºP", "", "", "", {"AP", "000", "0", "1"}},
  };
  LegacyFile file(kColumns);
  Rows expected;
  int code = 0;
  for (const Case& c : cases) {
    // Codes run from 1 in case order, so reading by CADASTRO lines up with the expected rows, and
    // record and code agree in the warnings.
    file.add(product({{kCodigo, std::to_string(++code)},
                      {kUnidade, c.unit},
                      {kTributo, c.tributo},
                      {kIcms, c.icms},
                      {kInativo, c.inativo}}));
    expected.push_back(c.stored);
  }
  file.save(path("ESTOQUE.DBF"));

  const RunSummary s = run("produto");

  EXPECT_EQ(rows("select UNIDADE, TRIBUTO, ICMS, INATIVO from PRODUTO order by CADASTRO"),
            expected);
  // One box for every row with an unexpected code, the same code twice included; the summary
  // keeps each with its record, the product's code and the cell.
  EXPECT_EQ(ui.warnings, std::vector<std::string>(4, "ALIQ ICMS DIFERENTE"));
  EXPECT_EQ(s.runWarnings,
            (std::vector<std::string>{
                "ATENÇÃO: ALIQ ICMS DIFERENTE — arquivo 'ESTOQUE.DBF', registro 5, código 5, "
                "valor '012'",
                "ATENÇÃO: ALIQ ICMS DIFERENTE — arquivo 'ESTOQUE.DBF', registro 6, código 6, "
                "valor '012'",
                "ATENÇÃO: ALIQ ICMS DIFERENTE — arquivo 'ESTOQUE.DBF', registro 7, código 7, "
                "valor '17'",
                "ATENÇÃO: ALIQ ICMS DIFERENTE — arquivo 'ESTOQUE.DBF', registro 8, código 8, "
                "valor '18'"}));
}

TEST_F(ProductsExport, AFailingRowEndsTheRunWithItsFirstBadCellAndKeepsTheRowsBefore) {
  struct Case {
    std::map<int, std::string> cells;  // of the third product
    std::string message;
  };
  // With several bad cells the message tells which was converted first: the average cost (x10)
  // comes before the balance (x12), and the balance before the last cost (x9). A dot for thousands
  // is refused, and 99999999999 does not fit a 32-bit integer.
  const Case cases[] = {
      {{{kCodigo, "O00123"}}, "'O00123' is not a valid integer value"},
      {{{kCodigo, "99999999999"}}, "'99999999999' is not a valid integer value"},
      {{{kCodigo, "3"}, {kPreco, ""}}, "'' is not a valid floating point value"},
      {{{kCodigo, "3"}, {kPreco, "1.234,5"}}, "'1.234,5' is not a valid floating point value"},
      // The cells are converted in the order of the mapping, not of the file.
      {{{kCodigo, "3a"}, {kPreco, ""}}, "'3a' is not a valid integer value"},
      {{{kCodigo, "3"}, {kCusto, "x9"}, {kCustoMedio, "x10"}, {kSaldo, "x12"}},
       "'x10' is not a valid floating point value"},
      {{{kCodigo, "3"}, {kCusto, "x9"}, {kSaldo, "x12"}},
       "'x12' is not a valid floating point value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LegacyFile file(kColumns);
    file.add(product({{kCodigo, "1"}}));
    file.add(product({{kCodigo, "2"}}));
    file.add(product(c.cells));
    file.add(product({{kCodigo, "4"}}));
    file.save(path("ESTOQUE.DBF"));

    EXPECT_EQ(failingRun("produto"), c.message);
    // Committing before the read would bring to light anything the failed row had left pending.
    commitAndClose();
    EXPECT_EQ(rows("select CADASTRO from PRODUTO order by 1"), (Rows{{"1"}, {"2"}}));
  }
}

TEST_F(ProductsExport, ARepeatedCodeEndsTheRunWithTheDatabasesMessage) {
  LegacyFile file(kColumns);
  // "0001" converts to 1 and so repeats the first code. Unlike a repeated payable, it is not
  // dropped: the run ends there and 3 is never written.
  for (const char* code : {"1", "2", "0001", "3"}) file.add(product({{kCodigo, code}}));
  file.save(path("ESTOQUE.DBF"));

  const std::string error = failingRun("produto");
  // Only the constraint's name is looked for, since the rest of the text is the database's own.
  EXPECT_NE(error.find("PK_PRODUTO"), std::string::npos) << error;
  commitAndClose();
  EXPECT_EQ(rows("select CADASTRO from PRODUTO order by 1"), (Rows{{"1"}, {"2"}}));
}

}  // namespace
}  // namespace exporta
