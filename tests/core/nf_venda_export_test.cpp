/*
 * Runs the nf_venda export from end to end against a Firebird database. All tests but the last
 * write legacy tables, run the export and compare the NOTA rows with the run summary, the progress
 * window, the warnings or the error. The export they drive has two stages: a walk over vendas.DBF
 * writes the invoices, then a pass over nfe.DBF completes those it can find by series and number.
 * The input files must therefore be in place before each run, and rows are read back afterwards in
 * a fixed order so that they can be compared by position. The last test sets the key lookup of the
 * second stage beside the SQL select that gives the same answer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/documents/run_facts.h"
#include "export/exporters.h"
#include "export/run/run_report.h"
#include "platform/firebird/win1252.h"
#include "tests/support/export_fixture.h"
#include "tests/support/literal_query.h"

namespace exporta {
namespace {

using testing::Cells;
using testing::ExportTest;
using testing::kNull;
using testing::overlaid;
using testing::Rows;

// Field counts of the two tables the tests build. Cells are addressed by zero-based position, so a
// sale may use 0 to 33 and an NF-e record 0 to 9.
constexpr int kSalesColumns = 34;
constexpr int kNfeColumns = 10;

// A sales record that converts: the key, the dates and the figures every row needs.
Cells sale(const std::string& key, Cells cells = {}) {
  // Cells given by the caller win over these defaults. The first six characters of the key are the
  // invoice number and what follows is the series: "0012341" is number 1234 of series 1. Cell 25,
  // the total, is filled here because a sale with an empty total is skipped rather than written.
  return overlaid({{0, key},
                   {5, "02/03/2009"},
                   {6, "0"},
                   {7, "0"},
                   {8, "0"},
                   {9, "1"},
                   {25, "10,00"},
                   {26, "10,00"},
                   {32, "S"}},
                  cells);
}

// An NF-e record: number, series, receipt, protocol, XML key.
Cells nfe(const std::string& numero, const std::string& serie, const std::string& recibo,
          const std::string& protocolo, const std::string& chave) {
  // Unlike the key of a sale, the number stands alone here and the series has its own cell, so
  // leading zeros in either are free to vary.
  return {{0, numero}, {1, serie}, {5, recibo}, {6, protocolo}, {7, chave}};
}

// The party and carrier rows are put in once for the suite, and the expected rows refer to their
// ids: client 1, suppliers 10 and 11, carrier 7. Changing a name or an id here changes what
// several tests expect.
class SalesInvoicesExport : public ExportTest {
 protected:
  static void SetUpTestSuite() {
    // This static hides the one of the base class, and GoogleTest calls just the hiding one, so
    // the base set-up has to be called by hand and before the database is used.
    ExportTest::SetUpTestSuite();
    auto& d = database();
    d.execute("insert into CLIENTE (CADASTRO, NOME) values (1, 'JOSE DA SILVA')");
    d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (10, 'FERRAGENS SAO JORGE LTDA')");
    d.execute("insert into FORNECEDOR (CADASTRO, NOME) values (11, 'TINTAS CORAL')");
    d.execute("insert into TRANSPORTADORA (CADASTRO, NOME) values (7, 'RAPIDO SUL')");
  }

  void writeSales(const std::vector<Cells>& records) {
    writeLegacy("vendas.DBF", kSalesColumns, records);
  }
  void writeNfe(const std::vector<Cells>& records) { writeLegacy("nfe.DBF", kNfeColumns, records); }
  // The order matters to callers: with one series and rising numbers the rows come back in the
  // order the sales were written, so row i can be set against case i.
  Rows nota(const std::string& columns) {
    return rows("select " + columns + " from NOTA order by SERIE, NUMERO");
  }
};

TEST_F(SalesInvoicesExport, EveryColumnOfASaleToAClient) {
  // Two sales with opposite outcomes: the first fills nearly every cell the export reads, the
  // second has an empty total and must leave no row, which is why one row counts as written and
  // one as skipped.
  writeSales({
      sale("0012341", {{3, "JOSE DA SILVA"},
                       {5, "02/03/2009"},
                       {6, "12,5"},
                       {7, "1,005"},
                       {8, "0"},
                       {9, "3"},
                       {10, "caixa de papelão grande"},
                       {11, "própria"},
                       {12, "RAPIDO SUL"},
                       {15, "03/03/2009 10:30"},
                       {17, "100"},
                       {19, "17"},
                       {20, "5,5"},
                       {21, "140"},
                       {24, "10"},
                       {25, "127,5"},
                       {26, "100"},
                       {27, "Entregar à tarde, D'Ávila"},
                       {32, "S"}}),
      sale("0000021", {{25, ""}}),  // never issued: no total
  });
  const RunSummary s = run("nf_venda");

  // The expected values are matched by position with this column list, so both must change
  // together. Some cells feed two columns: cell 9 gives QUANTIDADE and VOLUME, cell 26 gives
  // TOTAL_PRODUTO and, as cell 24 is filled, BASE_IPI. Amounts are rounded to two decimals, so
  // "1,005" becomes 1.01; ESPECIE is cut to 20 characters; the time of day in cell 15 is dropped.
  EXPECT_EQ(nota("SERIE, NUMERO, EMISSAO, DATA_SAIDA, NATUREZA, CLIENTE, ICMS, TRANSPORTADORA, "
                 "QUANTIDADE, ESPECIE, MARCA, VOLUME, OBSERVACAO_EXTRA, BASE_ICMS, VALOR_ICMS, "
                 "BASE_SUBSTITUICAO, VALOR_SUBSTITUICAO, STATUS, NOTA_ENTRADA, NOTA_DEVOLUCAO, "
                 "VALOR_FRETE, VALOR_SEGURO, VALOR_DESPESA, TOTAL, TOTAL_PRODUTO, "
                 "IDENTIFICA_FORNECEDOR, NSU_NOTA_FISCAL, BASE_IPI, VALOR_IPI, "
                 "IDENTIFICACAO_XML, NUMERO_LOTE_NFE, PROTOCOLO_ENVIO_NFE, NUMERO_RECIBO_NFE"),
            (Rows{{"1",
                   "1234",
                   "2009-03-02 00:00:00",
                   "2009-03-03 00:00:00",
                   "5.102",
                   "1",
                   "17",
                   "7",
                   "3",
                   "CAIXA DE PAPELAO GRA",
                   "PRAPRIA",
                   "3",
                   "ENTREGAR à TARDE, D'ÁVILA",
                   "100",
                   "17",
                   "140",
                   "5.5",
                   "NFE Autor",
                   "1",
                   "1",
                   "12.5",
                   "1.01",
                   "0",
                   "127.5",
                   "100",
                   "1",
                   kNull,
                   "100",
                   "10",
                   kNull,
                   kNull,
                   kNull,
                   kNull}}));
  EXPECT_EQ(s.rowsWritten, 1);
  EXPECT_EQ(s.rowsSkipped, 1);
  ASSERT_EQ(ui.windows.size(), 1u);
  EXPECT_EQ(ui.windows[0]->message, "Exportando NF Venda. Aguarde...");
  EXPECT_TRUE(ui.windows[0]->finished);
}

// The mark is compared exactly. Only "X" and "S" give nature 5.102 and flags of 1, and only "S"
// looks the party up among the clients. Any other mark tried here, even "x", "s" or " S", gives
// 1.202, flags of 2 and a search among the suppliers.
TEST_F(SalesInvoicesExport, TheKindMarkDecidesStatusNatureFlagsAndWhereThePartyIsLooked) {
  struct Case {
    const char* mark;
    const char* party;
    Rows expected;  // STATUS, NATUREZA, the three flags, CLIENTE
  };
  // The party names are chosen to show which table was searched. TINTAS CORAL is a supplier, so
  // under "S" it finds no client and CLIENTE stays null; JOSE DA SILVA is a client, so under "D"
  // he is not found either. A supplier need not match in full: "Ferragens Sao Paulo" finds id 10,
  // FERRAGENS SAO JORGE LTDA.
  const Case cases[] = {
      {"X", "JOSE DA SILVA", {{"Cancelada", "5.102", "1", "1", "1", kNull}}},
      {"S", "JOSE DA SILVA", {{"NFE Autor", "5.102", "1", "1", "1", "1"}}},
      {"S", "TINTAS CORAL", {{"NFE Autor", "5.102", "1", "1", "1", kNull}}},
      {"x", "TINTAS CORAL", {{"NFE Autor", "1.202", "2", "2", "2", "11"}}},
      {"s", "tintas coral", {{"NFE Autor", "1.202", "2", "2", "2", "11"}}},
      {" S", "TINTAS CORAL", {{"NFE Autor", "1.202", "2", "2", "2", "11"}}},
      {"E", "FERRAGENS SAO JORGE LTDA", {{"NFE Autor", "1.202", "2", "2", "2", "10"}}},
      {"", "Ferragens Sao Paulo", {{"NFE Autor", "1.202", "2", "2", "2", "10"}}},
      {"D", "JOSE DA SILVA", {{"NFE Autor", "1.202", "2", "2", "2", kNull}}},
  };
  std::vector<Cells> records;
  int numero = 0;
  // Five zeros and one digit make the six characters of the number, then comes series 1. This
  // holds for up to nine cases; a tenth would push the digits past the number part of the key.
  for (const Case& c : cases)
    records.push_back(sale("00000" + std::to_string(++numero) + "1", {{3, c.party}, {32, c.mark}}));
  writeSales(records);
  run("nf_venda");

  const Rows stored =
      nota("STATUS, NATUREZA, IDENTIFICA_FORNECEDOR, NOTA_DEVOLUCAO, NOTA_ENTRADA, CLIENTE");
  // Stops the test when a row is missing or surplus, since the loop below indexes both lists with
  // the same i.
  ASSERT_EQ(stored.size(), std::size(cases));
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(std::string("'") + cases[i].mark + "' " + cases[i].party);
    EXPECT_EQ(Rows{stored[i]}, cases[i].expected);
  }
}

// Each block hangs on one cell: ICMS on its base in 17, substitution on its base in 21, IPI on its
// value in 24. When that cell is empty the whole block stays null, even if its partner cell holds
// a figure.
TEST_F(SalesInvoicesExport, TaxBlocksRunOnlyWhenTheirCellIsFilled) {
  struct Case {
    const char* what;
    Cells cells;
    Rows expected;  // BASE_ICMS, VALOR_ICMS, ICMS, BASE_SUBST., VALOR_SUBST., BASE_IPI, VALOR_IPI
  };
  // The ICMS rate is the value over the base in whole percent, worked out from the amounts already
  // rounded to two decimals. For "10,004" and "1,245" that is 1.25 / 10 = 12.5, which goes up to
  // 13; the unrounded figures would give about 12.4 and so 12. A base of 0 is stored but yields no
  // rate, as there is nothing to divide by.
  const Case cases[] = {
      {"a base of 100 with 17",
       {{17, "100"}, {19, "17"}},
       {{"100", "17", "17", kNull, kNull, kNull, kNull}}},
      {"the rate from the stored values",
       {{17, "58,82"}, {19, "10"}},
       {{"58.82", "10", "17", kNull, kNull, kNull, kNull}}},
      {"a half goes up", {{17, "8"}, {19, "1"}}, {{"8", "1", "13", kNull, kNull, kNull, kNull}}},
      {"figures rounded before the rate",
       {{17, "10,004"}, {19, "1,245"}},
       {{"10", "1.25", "13", kNull, kNull, kNull, kNull}}},
      {"a base of 0 gives no rate",
       {{17, "0"}, {19, "5"}},
       {{"0", "5", kNull, kNull, kNull, kNull, kNull}}},
      {"a value without its base",
       {{17, ""}, {19, "12"}},
       {{kNull, kNull, kNull, kNull, kNull, kNull, kNull}}},
      {"substitution",
       {{20, "5,5"}, {21, "140"}},
       {{kNull, kNull, kNull, "140", "5.5", kNull, kNull}}},
      {"a substitution value without its base",
       {{20, "3"}, {21, ""}},
       {{kNull, kNull, kNull, kNull, kNull, kNull, kNull}}},
      {"IPI on the products total",
       {{24, "5"}, {26, "100"}},
       {{kNull, kNull, kNull, kNull, kNull, "100", "5"}}},
      {"no IPI although a products total",
       {{24, ""}, {26, "100"}},
       {{kNull, kNull, kNull, kNull, kNull, kNull, kNull}}},
  };
  std::vector<Cells> records;
  int numero = 0;
  // Starting at 100001 keeps the number six digits long for every case, so the final "1" is always
  // read as the series.
  for (const Case& c : cases)
    records.push_back(sale(std::to_string(100001 + numero++) + "1", c.cells));
  writeSales(records);
  run("nf_venda");

  const Rows stored = nota(
      "BASE_ICMS, VALOR_ICMS, ICMS, BASE_SUBSTITUICAO, VALOR_SUBSTITUICAO, BASE_IPI, VALOR_IPI");
  ASSERT_EQ(stored.size(), std::size(cases));
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(Rows{stored[i]}, cases[i].expected);
  }
}

TEST_F(SalesInvoicesExport, TheNfePassFillsTheInvoicesItNamesAndTheLastRecordWins) {
  // Number 1234 exists in series 1 and 2, so an update that matched on the number alone would show
  // in the wrong row.
  writeSales({sale("0012341"), sale("0012342"), sale("0000551"), sale("0000771"), sale("0000881")});
  writeNfe({
      nfe("1234", "1", "R1", "P1", "NFeAAA"),
      nfe("001234", "2", "R2", "P2", "NFeBBB"),  // leading zeros: the same number
      nfe("55", "", "R3", "P3", "NFeCCC"),       // no series: passed over
      nfe("77", "1", "R4", "P4", ""),            // no key: passed over
      nfe("999", "1", "R5", "P5", "NFeEEE"),     // no such invoice
      nfe("1234", "1", "R6", "P6", "NFeDDD"),    // sent again: this one decides
      nfe("88", "001", "5210000000000012345", "152240000000001 de 02/01/2024",
          "NFe52240107123456000190550010000000881000000011XYZW"),  // cut to 50
  });
  const RunSummary s = run("nf_venda");

  // The rows come in numeric order, 55 before 1234. For number 88 the series "001" is read as 1,
  // the XML key is cut to 50 characters and the protocol to 25, while the 19 digits of the receipt
  // fit. The lot number is 1 in each completed invoice and null in the others.
  EXPECT_EQ(nota("SERIE, NUMERO, IDENTIFICACAO_XML, NUMERO_LOTE_NFE, PROTOCOLO_ENVIO_NFE, "
                 "NUMERO_RECIBO_NFE"),
            (Rows{{"1", "55", kNull, kNull, kNull, kNull},
                  {"1", "77", kNull, kNull, kNull, kNull},
                  {"1", "88", "NFe52240107123456000190550010000000881000000011XYZ", "1",
                   "152240000000001 de 02/01/", "5210000000000012345"},
                  {"1", "1234", "NFeDDD", "1", "P6", "R6"},
                  {"2", "1234", "NFeBBB", "1", "P2", "R2"}}));
  // How far the pass got: three invoices completed, one record named none.
  ASSERT_TRUE(s.secondPass);
  EXPECT_EQ(s.secondPass->file, "nfe.DBF");
  EXPECT_TRUE(s.secondPass->finished);
  // The counts differ in what they count. Records are lines of the file, all seven. Completed
  // counts invoices, so 1234 of series 1, named twice, counts once. Unmatched is just number 999:
  // the records without a series or a key are passed over and do not count there.
  EXPECT_EQ(s.secondPass->records, 7);
  EXPECT_EQ(s.secondPass->documents, 5);
  EXPECT_EQ(s.secondPass->completed, 3);
  EXPECT_EQ(s.secondPass->unmatched, 1);
  EXPECT_EQ(secondPassLine(s),
            "nfe.DBF: 3 de 5 notas completadas com os dados da NF-e, 1 registro sem nota");
  // The pass moves no progress: the walk of five rows stepped after each one but the first.
  EXPECT_EQ(s.rowsWritten, 5);
  ASSERT_EQ(ui.windows.size(), 1u);
  EXPECT_EQ(ui.windows[0]->steps.size(), 4u);
  EXPECT_TRUE(ui.windows[0]->finished);
}

// Both files of the export, with a code-page byte that names 1252 for DOS 850 bytes: a forced
// code page reaches the sales and the NF-e pass alike.
TEST_F(SalesInvoicesExport, AForcedCodePageReadsTheSalesAndTheNfeFile) {
  writeSales({sale("0000011", {{27, "Ação"}})});
  writeNfe({nfe("1", "1", "R1", "P1", "NFe-Ação")});
  for (const char* file : {"vendas.DBF", "nfe.DBF"}) {
    // Opened for reading and writing together, because a stream opened for output alone would
    // empty the table. Offset 29 of a DBF header holds the code-page mark.
    std::fstream table(folder + "/" + file, std::ios::in | std::ios::out | std::ios::binary);
    table.seekp(29);
    table.put('\x03');
  }
  struct Case {
    std::string codePage;
    Rows expected;
  };
  // In DOS 850 the letters ç and ã are the bytes 0x87 and 0xC6, which 1252 shows as ‡ and Æ. That
  // is the first expected row; forcing CP850 brings the letters back. The note is put in capitals
  // and the XML key is not, hence the final O against o.
  const Case cases[] = {{"", {{"A‡ÆO", "NFe-A‡Æo"}}}, {"CP850", {{"AçãO", "NFe-Ação"}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    load.codePage = c.codePage;
    run("nf_venda");
    EXPECT_EQ(nota("OBSERVACAO_EXTRA, IDENTIFICACAO_XML"), c.expected);
  }
}

// An NF-e file that cannot be read (missing, cut short, a pipe) leaves the invoices as written
// and is no stop: the user is told which file and why, and a check run lists it as a problem.
TEST_F(SalesInvoicesExport, WithoutAReadableNfeFileTheInvoicesStayAsWrittenAndTheUserIsTold) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  // The three bytes of the second case are far fewer than the 32 of a DBF header. The pipe has no
  // writer, so a plain blocking open for reading would hang the run instead of failing. The ASSERT
  // inside that lambda leaves only the lambda, not the test.
  const Case cases[] = {
      {"missing", [](const std::string&) {}},
      {"cut short",
       [](const std::string& path) { std::ofstream(path, std::ios::binary) << "\x03\x7c\x01"; }},
      {"a pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
  };
  // Read as an NF-e record, this sale would name itself: number 11, series 1, key "0".
  writeSales({sale("0000111", {{1, "1"}, {7, "0"}}), sale("0000121")});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, because mkfifo fails on a path that already exists and
    // the first case needs the path empty. The sales file is written once and serves all three
    // cases.
    std::filesystem::remove(path("nfe.DBF"));
    c.make(path("nfe.DBF"));
    // The recording UI gathers warnings over several runs, so without this the count of one below
    // would hold for the first case only.
    ui.warnings.clear();
    const RunSummary s = run("nf_venda");
    // An unreadable NF-e file is told as a run warning, not a load warning; a missing memo file is
    // the reverse.
    EXPECT_TRUE(s.loadWarnings.empty());
    ASSERT_EQ(s.runWarnings.size(), 1u);
    EXPECT_THAT(s.runWarnings[0], ::testing::HasSubstr("nfe.DBF"));
    EXPECT_THAT(s.runWarnings[0],
                ::testing::HasSubstr("As notas de venda ficam sem os dados da NF-e."));
    EXPECT_EQ(ui.warnings.size(), 1u);  // the window's box
    ASSERT_TRUE(s.secondPass);
    EXPECT_FALSE(s.secondPass->loaded);
    EXPECT_EQ(secondPassLine(s), "nfe.DBF: não lido; nenhuma nota recebeu os dados da NF-e");
    EXPECT_EQ(nota("NUMERO, NUMERO_LOTE_NFE, IDENTIFICACAO_XML"),
              (Rows{{"11", kNull, kNull}, {"12", kNull, kNull}}));
    EXPECT_TRUE(ui.windows.back()->finished);

    // Built by hand to switch the check mode on. The check run leaves its writes in the open
    // transaction, so the rollback after it is needed before the next case starts from the stored
    // invoices.
    RunEnvironment env{db, grid, regional, ui, folder};
    env.check = true;
    const RunSummary checked = runExport(*findExporter("nf_venda"), env);
    db.rollbackRetaining();
    ASSERT_EQ(checked.problems.size(), 1u);
    // Ties both reports to one text: the warning of a normal run is the message of the check run's
    // problem with "ATENÇÃO: " before it.
    EXPECT_EQ("ATENÇÃO: " + checked.problems[0].message, s.runWarnings[0]);
    EXPECT_EQ(checked.problems[0].place.file, "nfe.DBF");
  }
  std::filesystem::remove(path("nfe.DBF"));
}

// A memo file that nfe.DBF names and that is not there is told as for any table.
TEST_F(SalesInvoicesExport, AMissingMemoFileOfTheNfeFileIsAWarning) {
  writeSales({sale("0000011")});
  // Field 9 is redefined as a memo, whose text lives in nfe.DBT beside the table. Removing that
  // file after saving leaves a table that names a memo file which is not there.
  testing::LegacyFile file(kNfeColumns, {{9, tools::DbfField{"OBS", 'M', 10, 0}}});
  file.add(overlaid(nfe("1", "1", "R1", "P1", "NFe1"), {{9, "entregue"}})).save(path("nfe.DBF"));
  std::filesystem::remove(path("nfe.DBT"));
  const RunSummary s = run("nf_venda");
  ASSERT_EQ(s.loadWarnings.size(), 1u);
  EXPECT_THAT(s.loadWarnings[0], ::testing::HasSubstr("nfe.DBT"));
  // The memo is lost but the other fields still count, so the pass goes on and the invoice gets
  // its key.
  EXPECT_EQ(nota("NUMERO, IDENTIFICACAO_XML"), (Rows{{"1", "NFe1"}}));
  std::filesystem::remove(path("nfe.DBF"));
}

// A stop during the NF-e pass tells how far the pass got, beside the invoices written.
TEST_F(SalesInvoicesExport, AStopDuringTheNfePassSaysThePassWasCutShort) {
  // The walk's last progress step asks for the stop: the pass stops before its first record.
  struct Stopping : ProgressView {
    std::unique_ptr<ProgressView> inner;
    std::atomic<int>* stop = nullptr;
    int steps = 0;
    void step(int position, std::string_view message) override {
      inner->step(position, message);
      // The 2 belongs to the three sales of this test: the walk steps after each row but the
      // first, so the second step is its last. With another number of sales the stop would fall
      // elsewhere, and the expected message would no longer hold.
      if (++steps == 2) *stop = 2;
    }
    void finish() override { inner->finish(); }
  };
  // Wraps the view that RecordingUi hands out, so steps and the finish are still recorded. Each
  // wrapper points at the flag of this object, and the run reads the same flag through its
  // environment, so the object has to outlive the run.
  struct StopAtLastStep : testing::RecordingUi {
    std::atomic<int> stop{0};
    std::unique_ptr<ProgressView> beginProgress(std::string_view message, int maximum) override {
      auto stopping = std::make_unique<Stopping>();
      stopping->inner = RecordingUi::beginProgress(message, maximum);
      stopping->stop = &stop;
      return stopping;
    }
  };
  StopAtLastStep stopping;
  writeSales({sale("0000011"), sale("0000021"), sale("0000031")});
  writeNfe({nfe("1", "1", "R1", "P1", "NFe1"), nfe("2", "1", "R2", "P2", "NFe2")});
  RunEnvironment env{db, grid, regional, stopping, folder, &stopping.stop};
  // The interruption must arrive as an exception; a run that returns normally is a failure even if
  // the rows look right.
  try {
    runExport(*findExporter("nf_venda"), env);
    ADD_FAILURE() << "not interrupted";
  } catch (const RunInterrupted& e) {
    EXPECT_EQ(std::string(e.what()),
              "Interrompido: 3 linhas gravadas de nf_venda; a passagem de 'nfe.DBF' foi "
              "interrompida após 0 de 2 registros: 0 de 3 notas receberam os dados da NF-e; as "
              "anteriores ficam gravadas.");
  }
  // All three invoices are there and none has a key, since the stop came before the first NF-e
  // record was used.
  EXPECT_EQ(nota("NUMERO, IDENTIFICACAO_XML"), (Rows{{"1", kNull}, {"2", kNull}, {"3", kNull}}));
}

// A message of the database that quotes a legacy text reads as UTF-8, as the text itself.
TEST_F(SalesInvoicesExport, ADatabaseMessageQuotingALegacyTextIsUtf8) {
  // The series "Ç" cannot be turned into a number, so the database itself raises the error and
  // quotes the text in it.
  writeSales({sale("0000011")});
  writeNfe({nfe("1", "Ç", "R1", "P1", "NFe1")});
  const std::string message = runError("nf_venda");
  EXPECT_EQ(message,
            "Dynamic SQL Error\n-SQL error code = -303\n-conversion error from string \"Ç\"");
  EXPECT_TRUE(fb::validUtf8(message));
}

TEST_F(SalesInvoicesExport, AFailingSaleStopsTheRunAndKeepsTheInvoicesBefore) {
  struct Case {
    Cells bad;
    std::string message;
  };
  // An empty products total in cell 26 is an error, while an empty total in cell 25 only skips the
  // sale. Likewise an ICMS base without its value fails, but a value without its base is ignored.
  // In "000003" the number takes all six characters and leaves nothing for the series; in
  // "00003X1" the first six do not form an integer.
  const Case cases[] = {
      {sale("0000031", {{26, ""}}), "'' is not a valid floating point value"},
      {sale("0000031", {{17, "100"}, {19, ""}}), "'' is not a valid floating point value"},
      {sale("000003", {}), "Field 'SERIE' must have a value"},
      {sale("00003X1", {}), "'00003X' is not a valid integer value for field 'NUMERO'"},
      {sale("0000031", {{5, "31/02/2009"}}), "'31/02/2009' is not a valid date and time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The bad sale is third of four: the two before it must survive, and the good one after it
    // must never be reached.
    writeSales({sale("0000011"), sale("0000021"), c.bad, sale("0000041")});
    EXPECT_EQ(runError("nf_venda"), c.message);
    EXPECT_FALSE(ui.windows.back()->finished);
    db.commitRetaining();  // nothing of the failed row may come back with a later commit
    EXPECT_EQ(nota("NUMERO"), (Rows{{"1"}, {"2"}}));
  }
}

// A series the database cannot read stops the run with the database's own error, and its place
// is the series cell; a number that is no integer stops it with the conversion error. The
// updates before stay, one commit each or in a batch.
TEST_F(SalesInvoicesExport, AFailingNfeRecordStopsTheRunAndKeepsTheUpdatesBefore) {
  struct Case {
    Cells bad;
    std::string message;
    int column;
    std::string cell;
  };
  // The column in each case is the zero-based cell that is to blame, 1 for the series and 0 for
  // the number. "99999999999" is a well-formed number but too large for the integer column, so it
  // fails with the overflow error and not the conversion error.
  const Case cases[] = {
      {nfe("2", "U", "R2", "P2", "NFe2"),
       "Dynamic SQL Error\n-SQL error code = -303\n-conversion error from string \"U\"", 1, "U"},
      {nfe("2", "1.5.", "R2", "P2", "NFe2"),
       "Dynamic SQL Error\n-SQL error code = -303\n-conversion error from string \"1.5.\"", 1,
       "1.5."},
      {nfe("2", "99999999999", "R2", "P2", "NFe2"),
       "Dynamic SQL Error\n-SQL error code = -303\n-arithmetic exception, numeric overflow, or "
       "string truncation\n-numeric value is out of range",
       1, "99999999999"},
      // The number is read first: a bad series after it is not reached.
      {nfe("2A", "U", "R2", "P2", "NFe2"), "'2A' is not a valid integer value", 0, "2A"},
  };
  writeSales({sale("0000011"), sale("0000021"), sale("0000031")});
  // With 1 the first update is committed before the bad record is read; with 1000 the batch is
  // still open when the error comes. The result must be the same in both.
  for (const int rowsPerCommit : {1, 1000}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message + " --lote " + std::to_string(rowsPerCommit));
      writeNfe({nfe("1", "1", "R1", "P1", "NFe1"), c.bad, nfe("3", "1", "R3", "P3", "NFe3")});
      RunEnvironment env{db, grid, regional, ui, folder};
      env.rowsPerCommit = rowsPerCommit;
      // Catches the error itself, not just its text, because the place with its file, record,
      // column and cell is part of what is tested. Records are counted from 1, so 2 is the bad one
      // in the middle.
      try {
        runExport(*findExporter("nf_venda"), env);
        ADD_FAILURE() << "the run ended without an error";
      } catch (const RunError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
        EXPECT_EQ(e.place().file, "nfe.DBF");
        EXPECT_EQ(e.place().record, 2u);
        EXPECT_EQ(e.place().column, c.column);
        EXPECT_EQ(e.place().cell, c.cell);
      }
      EXPECT_FALSE(ui.windows.back()->finished);
      db.commitRetaining();  // nothing of the failed record may come back with a later commit
      EXPECT_EQ(nota("NUMERO, NUMERO_LOTE_NFE, IDENTIFICACAO_XML"),
                (Rows{{"1", "1", "NFe1"}, {"2", kNull, kNull}, {"3", kNull, kNull}}));
    }
  }
}

// A check run undoes a failing sale alone and goes on: the NF-e pass fills the invoices that
// stayed, and what it cannot read is listed with its place.
TEST_F(SalesInvoicesExport, ACheckRunFillsTheInvoicesItKeptAndListsTheFaults) {
  writeSales({sale("0000011"), sale("0000021", {{26, ""}}), sale("0000031")});
  writeNfe({nfe("1", "1", "R1", "P1", "NFe1"), nfe("2", "1", "R2", "P2", "NFe2"),
            nfe("3", "1", "R3", "P3", "NFe3"), nfe("3", "U", "R4", "P4", "NFe4")});
  // Taken before the check run, whatever the table holds at that point, so that the comparison at
  // the end proves the rollback gave back the same rows.
  const Rows before = nota("SERIE, NUMERO, IDENTIFICACAO_XML");
  RunEnvironment env{db, grid, regional, ui, folder};
  env.check = true;
  const RunSummary s = runExport(*findExporter("nf_venda"), env);
  // Two problems and not three: the NF-e record for number 2 finds no invoice, as its sale was
  // undone, and a record without an invoice is not listed as a problem.
  ASSERT_EQ(s.problems.size(), 2u);
  EXPECT_EQ(s.problems[0].message, "'' is not a valid floating point value");
  EXPECT_EQ(s.problems[0].place.file, "vendas.DBF");
  EXPECT_EQ(s.problems[1].message,
            "Dynamic SQL Error\n-SQL error code = -303\n-conversion error from string \"U\"");
  EXPECT_EQ(s.problems[1].place.file, "nfe.DBF");
  EXPECT_EQ(s.problems[1].place.record, 4u);
  // Read through db, whose transaction holds the writes of the check run, and before the rollback
  // below takes them away.
  EXPECT_EQ(testing::rows(db, "select NUMERO, IDENTIFICACAO_XML from NOTA order by NUMERO"),
            (Rows{{"1", "NFe1"}, {"3", "NFe3"}}));
  db.rollbackRetaining();
  EXPECT_EQ(nota("SERIE, NUMERO, IDENTIFICACAO_XML"), before);
}

// The NF-e pass asks the keys the walk wrote instead of qrnota's select: both give the same
// invoice, or nothing, or the same error, for the series texts a legacy file holds.
TEST_F(SalesInvoicesExport, TheWrittenKeysAnswerAsTheSelectByTextSeriesAndNumber) {
  // No expected results stand here, because the select supplies them. The numbers 7 and 8 are kept
  // for series at the limits of a 32-bit integer, while most texts use 10, for which several
  // neighbouring series are written.
  const std::pair<const char*, int> keys[] = {
      {"1", 10},
      {"2", 10},
      {"3", 10},
      {"1", 11},
      {"01", 10},
      {" 2 ", 10},
      {"  1", 10},
      {"1  ", 10},
      {"+1", 10},
      {"-1", 10},
      {"0", 10},
      {"1.5", 10},
      {"1.4", 10},
      {"1.49", 10},
      {"1.51", 10},
      {"2.5", 10},
      {"0.5", 10},
      {"-1.5", 10},
      {"-0.4", 10},
      {".5", 10},
      {"1.", 10},
      {"1e0", 10},
      {"1E0", 10},
      {"10e-1", 10},
      {"0.1e1", 10},
      {"1.6e0", 10},
      {"15e-1", 10},
      {"1e10", 10},
      {"1e400", 10},
      {"1e-400", 10},
      {"0x1", 10},
      {"0X2", 10},
      {"0x01 ", 10},
      {"0xFFFFFFFF", 10},
      {"0x7FFFFFFF", 7},
      {"0x80000000", 8},
      {"0x100000000", 10},
      {"0xFFFFFFFFFFFFFFFF", 10},
      {"0x", 10},
      {"0x 1", 10},
      {"0xG", 10},
      {"2147483647", 7},
      {"2147483648", 10},
      {"-2147483648", 8},
      {"-2147483649", 10},
      {"99999999999", 10},
      {"9223372036854775807", 10},
      {"9223372036854775808", 10},
      {"U", 10},
      {"A1", 10},
      {"1A", 10},
      {"1 2", 10},
      {"1,0", 10},
      {"--1", 10},
      {"+-1", 10},
      {"1e", 10},
      {"1e+", 10},
      {"e1", 10},
      {"\t1", 10},
      {"Ação", 10},
      {"", 10},
      {" ", 10},
      // The parameter takes at most 52 characters, not counting the blanks at its end.
      {"1                                                   ", 10},
      {"1                                                    ", 10},
      {"                                                    1", 10},
      {"                                                    1  ", 10},
      {"0000000000000000000000000000000000000000000000000001", 10},
      {"00000000000000000000000000000000000000000000000000001", 10},
  };
  // Within this test the name hides the fixture's nota() helper, so rows cannot be read with it
  // here.
  Dataset& nota = db.dataset("qrnota");
  nota.open();
  const auto selected = [&](const char* serie, int numero) {
    return testing::mapped([&]() -> std::optional<int> {
      // Prepared afresh: a text parameter keeps the widest length bound before, which the
      // truncation error would report.
      nota.release();
      nota.setParam("SERIE", std::string(serie));
      nota.setParam("NUMERO", numero);
      nota.open();
      if (nota.recordCount() == 0) return std::nullopt;
      // Returns the series stored in the row found, not the text asked for. That shows how the
      // text was read: "1.5" answers 1 or 2 according to the rounding, and both invoices exist.
      return nota.field("SERIE").readInteger();
    });
  };
  // Both sides go through the same wrapper, so a series, no invoice and an error can all be
  // compared with one EXPECT_EQ.
  const auto remembered = [](const documents::InvoiceKeys& k, const char* serie, int numero) {
    return testing::mapped([&] { return k.find(serie, numero); });
  };
  const auto compareAll = [&](const documents::InvoiceKeys& written) {
    for (const auto& [serie, numero] : keys) {
      SCOPED_TRACE(std::string("'") + serie + "' " + std::to_string(numero));
      EXPECT_EQ(remembered(written, serie, numero), selected(serie, numero));
    }
  };

  documents::InvoiceKeys written;
  database().execute("delete from NOTA");
  // A lookup that returned early because it held no keys would fail here, since a text such as "U"
  // must raise its error even then.
  compareAll(written);  // nothing written: the errors come all the same

  // Zero and the negative series give each way of rounding a row of its own: "-1.5" would find -1
  // or -2, "0.5" would find 0 or 1. A wrong reading then shows as another series, not merely as
  // nothing found.
  for (const auto& [serie, numero] :
       std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 10},
                                                          {2, 10},
                                                          {0, 10},
                                                          {-1, 10},
                                                          {-2, 10},
                                                          {-1, 7},
                                                          {INT32_MAX, 7},
                                                          {INT32_MIN, 8}}) {
    database().execute("insert into NOTA (SERIE, NUMERO) values (" + std::to_string(serie) + ", " +
                       std::to_string(numero) + ")");
    // Each pair goes into the table and into the remembered keys alike; a pair added to one side
    // only would make the comparison fail.
    written.written(serie, numero);
  }
  nota.close();
  compareAll(written);
  nota.close();
  // The dataset belongs to db, so the last pair asked for would otherwise stay set in its
  // parameters after this test. The rows were inserted directly and not by a run, so they are
  // deleted by hand as well.
  nota.setParam("SERIE", Value());
  nota.setParam("NUMERO", Value());
  database().execute("delete from NOTA");
}

}  // namespace
}  // namespace exporta
