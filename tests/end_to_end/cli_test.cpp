#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/exporters.h"
#include "export/mapping/convert.h"
#include "export/mapping/text_helpers.h"
#include "export/run/control_totals.h"
#include "export/run/run_frame.h"
#include "platform/firebird/win1252.h"
#include "platform/regional/regional_settings.h"
#include "platform/system_errors/system_error_text.h"
#include "source/grid.h"
#include "source/loader.h"
#include "tests/support/child_process.h"
#include "tests/support/export_fixture.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"
#include "tools/generator/sample_data.h"

namespace exporta {
namespace {

using testing::DatabaseSuite;
using testing::Rows;
using tools::DbfField;
using tools::DbfWriter;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
  std::string lastErrLine() const {
    std::string e = err;
    while (!e.empty() && e.back() == '\n') e.pop_back();
    const auto nl = e.rfind('\n');
    return nl == std::string::npos ? e : e.substr(nl + 1);
  }
};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

class Cli : public DatabaseSuite {
 protected:
  void SetUp() override {
    folder =
        database().folder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    excel = folder + "/excel";
    std::filesystem::create_directories(excel);
  }

  // The default report would pile up beside the program in the build folder: commands that
  // name no report of their own are run without one (DefaultReport runs a copy of its own).
  // environment: words before the command's own (assignments, or "env -u NAME ...").
  Result run(const std::string& args,
             const std::string& program = std::string(EXPORTA_BIN_DIR) + "/exporta-cli",
             const std::string& locale = "C.UTF-8", const std::string& environment = "") {
    const std::string out = folder + "/out.txt", err = folder + "/err.txt";
    const bool ownReport = args.find("--relatorio") != std::string::npos ||
                           program != std::string(EXPORTA_BIN_DIR) + "/exporta-cli";
    const std::string command = environment + " LC_ALL=" + locale + " " + quoted(program) +
                                (ownReport ? " " : " --sem-relatorio ") + args + " >" +
                                quoted(out) + " 2>" + quoted(err) + " </dev/null";
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = testing::fileText(out);
    r.err = testing::fileText(err);
    return r;
  }

  std::string target() const {
    return "--database " + quoted(database().path()) + " --excel " + quoted(excel);
  }

  std::string folder, excel;
};

TEST_F(Cli, GroupsExportPrintsItsSummaryAndWritesTheTables) {
  DbfWriter writer({DbfField{"DESCRICAO", 'C', 30, 0}});
  for (const char* d : {"FERRAGENS", "", "TINTAS"}) writer.addRecord({d});
  writer.save(excel + "/GRUPO.DBF");

  const Result r = run(target() + " grupo");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("grupo: 3 lidas, 2 gravadas, 1 ignoradas, ", 0), 0u) << r.out;
  EXPECT_EQ(testing::rows(database(), "select CADASTRO, DESCRICAO from GRUPO order by 1"),
            (Rows{{"1", "FERRAGENS"}, {"3", "TINTAS"}}));
}

TEST_F(Cli, ARunErrorEndsWithStatusOneAndTheMessageLast) {
  database().execute("alter table GRUPO add constraint GRUPO_SEM_X check (DESCRICAO <> 'X')");
  DbfWriter writer({DbfField{"DESCRICAO", 'C', 30, 0}});
  for (const char* d : {"A", "X", "B"}) writer.addRecord({d});
  writer.save(excel + "/GRUPO.DBF");

  const Result r = run(target() + " grupo");
  database().execute("alter table GRUPO drop constraint GRUPO_SEM_X");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.lastErrLine().find("GRUPO_SEM_X"), std::string::npos) << r.err;
  EXPECT_EQ(testing::rows(database(), "select CADASTRO from GRUPO"), (Rows{{"1"}}));
}

TEST_F(Cli, AMissingLegacyFileEndsWithStatusOneBeforeTheTablesAreEmptied) {
  DbfWriter writer({DbfField{"DESCRICAO", 'C', 30, 0}});
  writer.addRecord({"FERRAGENS"});
  writer.save(excel + "/GRUPO.DBF");
  ASSERT_EQ(run(target() + " grupo").status, 0);
  std::filesystem::remove(excel + "/GRUPO.DBF");

  for (const std::string& options : {target(), "--database " + quoted(database().path()) +
                                                   " --excel " + quoted(folder + "/nada")}) {
    const Result r = run(options + " grupo");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.lastErrLine().find("GRUPO.DBF' não foi encontrado."), std::string::npos) << r.err;
    EXPECT_EQ(testing::rows(database(), "select CADASTRO, DESCRICAO from GRUPO"),
              (Rows{{"1", "FERRAGENS"}}));
  }
}

TEST_F(Cli, BatchedRunKeepsTheRowsBeforeAFailingOne) {
  database().execute("alter table GRUPO add constraint GRUPO_SEM_X check (DESCRICAO <> 'X')");
  DbfWriter writer({DbfField{"DESCRICAO", 'C', 30, 0}});
  for (const char* d : {"A", "B", "C", "X", "E"}) writer.addRecord({d});
  writer.save(excel + "/GRUPO.DBF");

  const Result r = run(target() + " --lote 2 grupo");
  database().execute("alter table GRUPO drop constraint GRUPO_SEM_X");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.lastErrLine().find("GRUPO_SEM_X"), std::string::npos) << r.err;
  EXPECT_EQ(testing::rows(database(), "select CADASTRO from GRUPO order by 1"),
            (Rows{{"1"}, {"2"}, {"3"}}));
  EXPECT_EQ(testing::rows(database(), "select count(*) from SUBGRUPO"), (Rows{{"3"}}));
  // The suite's later tests find the tables as they were.
  database().execute("delete from SUBGRUPO");
  database().execute("delete from GRUPO");
}

// A table of another layout saved under a legacy name would convert into garbage: refused,
// by the export and by verificar, with the table as it was.
TEST_F(Cli, AFileWithFewerFieldsThanItsExportReadsIsRefusedBeforeAnythingIsEmptied) {
  DbfWriter writer({DbfField{"CODIGO", 'N', 3, 0}, DbfField{"DESCRICAO", 'C', 30, 0}});
  for (int i = 0; i < 5; ++i) writer.addRecord({std::to_string(i), "ITEM"});
  writer.save(excel + "/CLIENTES.DBF");
  database().execute("insert into CLIENTE (CADASTRO, NOME) values (1, 'MARIA')");

  for (const char* command : {"cliente", "verificar cliente"}) {
    SCOPED_TRACE(command);
    const Result r = run(target() + " " + command);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE((r.out + r.err)
                  .find("O arquivo '" + excel +
                        "/CLIENTES.DBF' tem 2 campos, mas a exportação cliente lê 43 "
                        "campos: não é a tabela que ela espera."),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(testing::rows(database(), "select CADASTRO, NOME from CLIENTE"),
              (Rows{{"1", "MARIA"}}));
  }
  database().execute("delete from CLIENTE");
}

// Through the embedded engine a database open in one process is closed to every other: the
// engine's own lock, with the process that holds it as the file's lock names it.
TEST_F(Cli, AnEmbeddedDatabaseOpenInAnotherProcessIsRefusedBeforeAnythingIsEmptied) {
  DbfWriter writer({DbfField{"DESCRICAO", 'C', 30, 0}});
  writer.addRecord({"FERRAGENS"});
  writer.save(excel + "/GRUPO.DBF");
  ASSERT_EQ(run(target() + " grupo").status, 0);

  {
    TargetDatabase window(RegionalSettings::brazilian(), database().path());
    window.ensureConnected();
    for (const std::string command : {"grupo", "verificar grupo", "tudo"}) {
      SCOPED_TRACE(command);
      const Result r = run(target() + " " + command);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_EQ(r.lastErrLine(), "Outro programa está com a base de dados '" + database().path() +
                                     "' aberta: cli_test (PID " + std::to_string(getpid()) +
                                     "). Nada foi alterado; feche-o e tente de novo.");
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_EQ(testing::rows(database(), "select CADASTRO, DESCRICAO from GRUPO"),
            (Rows{{"1", "FERRAGENS"}}));
  EXPECT_EQ(run(target() + " grupo").status, 0);
  database().execute("delete from SUBGRUPO");
  database().execute("delete from GRUPO");
}

// The register exports, in the order `tudo` runs them, with their files and tables.
struct Register {
  const char* exporter;
  const char* file;
  const char* table;
};
constexpr Register kRegisters[] = {{"grupo", "GRUPO.DBF", "GRUPO"},
                                   {"fornecedor", "FORNECED.DBF", "FORNECEDOR"},
                                   {"produto", "ESTOQUE.DBF", "PRODUTO"},
                                   {"cliente", "CLIENTES.DBF", "CLIENTE"},
                                   {"transportadora", "TRANSPOR.DBF", "TRANSPORTADORA"}};

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// Rows of a generated file that pass the registers' key test (something in column 0), up to the
// first row `stop` accepts.
std::string keyedRows(const std::string& path, std::function<bool(const Grid&, int)> stop = {}) {
  Grid grid;
  carregar_dados_grid(grid, path, RegionalSettings::brazilian());
  int count = 0;
  for (int row = 1; row < grid.rowCount(); ++row) {
    if (stop && stop(grid, row)) break;
    count += !blank(grid.cell(0, row));
  }
  return std::to_string(count);
}

std::string count(const std::string& table) {
  return testing::rows(Cli::database(), "select count(*) from " + table)[0][0];
}

// What one export printed: "nf_venda: 10 lidas, 9 gravadas, 1 ignoradas, 0 duplicadas, 0.12 s,
// 2 com nome não encontrado, 11 registros no arquivo, 1 excluídos, 0 com falha, 0 não
// alcançados, conferido"; the table of outcomes after them is left out.
struct SummaryLine {
  std::string name;
  int read = 0, written = 0, skipped = 0, duplicate = 0, unresolved = 0;
  int records = 0, deleted = 0, failed = 0, notReached = 0;
  std::string verdict;  // "conferido", "diferença na base", "não conferido: ..."
  std::string rest;     // a check run's comparison with the database
};

// The summary lines of the output; other lines (a check run's details) are left out. Every
// record of each file must be accounted for.
std::vector<SummaryLine> summaryLines(const std::string& out) {
  static const std::regex line(
      R"(^(\w+): (\d+) lidas, (\d+) gravadas, (\d+) ignoradas, (\d+) duplicadas, [\d.]+ s, )"
      R"((\d+) com nome não encontrado, (\d+) registros no arquivo, (\d+) excluídos, )"
      R"((\d+) com falha, (\d+) não alcançados, (conferido|diferença na base|não conferido: [^,]*))"
      R"((.*)$)");
  std::vector<SummaryLine> found;
  std::istringstream lines(out);
  std::string text;
  std::smatch m;
  // The table of outcomes after several exports ends the summary lines.
  while (std::getline(lines, text) && text != "Resumo:") {
    if (text.rfind("  ", 0) == 0) continue;
    if (!std::regex_match(text, m, line)) {
      ADD_FAILURE() << "not a summary line: " << text;
      continue;
    }
    SummaryLine s{m[1],
                  std::stoi(m[2]),
                  std::stoi(m[3]),
                  std::stoi(m[4]),
                  std::stoi(m[5]),
                  std::stoi(m[6]),
                  std::stoi(m[7]),
                  std::stoi(m[8]),
                  std::stoi(m[9]),
                  std::stoi(m[10]),
                  m[11],
                  m[12]};
    EXPECT_EQ(s.records, s.written + s.skipped + s.duplicate + s.failed + s.notReached) << text;
    EXPECT_EQ(s.read, s.records - s.notReached) << text;
    found.push_back(s);
  }
  return found;
}

// Records of a DBF marked deleted, counted from its bytes.
int deletedRecords(const std::string& path) {
  const std::string bytes = testing::fileText(path);
  const auto u = [&](std::size_t at) { return static_cast<unsigned char>(bytes.at(at)); };
  const std::size_t count = u(4) | u(5) << 8 | u(6) << 16 | u(7) << 24;
  const std::size_t header = u(8) | u(9) << 8, length = u(10) | u(11) << 8;
  int deleted = 0;
  for (std::size_t k = 0; k < count; ++k) deleted += bytes.at(header + k * length) == '*';
  return deleted;
}

// A generated legacy file as the exports see it.
Grid legacy(const std::string& excel, const std::string& file) {
  Grid grid;
  carregar_dados_grid(grid, excel + "/" + file, RegionalSettings::brazilian());
  return grid;
}

// The invoice a sales key or an NF-e record names: series and number.
using InvoiceKey = std::pair<int, int>;

// Every export that exists, in dependency order, on a whole generated shop.
TEST_F(Cli, TudoConvertsAGeneratedShop) {
  tools::writeSampleData(excel, 300, 7);
  const Result r = run(target() + " tudo");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Aviso"), std::string::npos) << r.err;
  // The default data has no ICMS code that asks for the warning.
  EXPECT_EQ(r.err.find("ALIQ ICMS DIFERENTE"), std::string::npos) << r.err;

  // One line per export, all twelve in dependency order; each wrote what it said.
  const std::vector<SummaryLine> lines = summaryLines(r.out);
  std::vector<std::string> names;
  for (const SummaryLine& line : lines) names.push_back(line.name);
  EXPECT_EQ(names, (std::vector<std::string>{"grupo", "fornecedor", "produto", "cliente",
                                             "transportadora", "cf", "it_fiscal", "entrada",
                                             "it_compra", "nf_venda", "it_nota", "pagar"}));
  ASSERT_EQ(lines.size(), allExporters().size()) << r.out;
  std::map<std::string, SummaryLine> said;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Exporter& exporter = *allExporters()[i];
    EXPECT_EQ(lines[i].name, exporter.name);
    EXPECT_EQ(count(exporter.tablesEmptied.front()), std::to_string(lines[i].written))
        << exporter.name;
    // Deleted records are counted apart; duplicates (coupons, payables) are in the identity.
    EXPECT_EQ(lines[i].deleted, deletedRecords(excel + "/" + exporter.legacyFile)) << exporter.name;
    EXPECT_EQ(lines[i].verdict, "conferido") << exporter.name;
    said[lines[i].name] = lines[i];
  }

  for (const Register& reg : kRegisters) {
    SCOPED_TRACE(reg.exporter);
    const std::string written = keyedRows(excel + "/" + reg.file);
    EXPECT_NE(written, "0");
    EXPECT_EQ(count(reg.table), written);
  }
  EXPECT_EQ(count("SUBGRUPO"), count("GRUPO"));
  // Products found their groups, suppliers and classifications, written or shipped before them.
  const Rows found = testing::rows(
      database(), "select count(GRUPO), count(FORNECEDOR), count(CODIGO_NCM) from PRODUTO");
  for (const std::string& n : found[0]) EXPECT_NE(n, "0");

  // The documents against what the generator wrote, read back from its files.
  const auto registered = [&](const char* name) { return said.count(name) > 0; };
  auto filled = [](const Grid& g, int col, int row) { return !blank(g.cell(col, row)); };
  if (registered("cf")) {
    const Grid payments = legacy(excel, "formpgto.DBF");
    std::set<std::pair<std::string, std::string>> coupons;
    for (int row = 1; row < payments.rowCount(); ++row)
      if (upperAscii(payments.cell(4, row)) == "DINHEIRO" && filled(payments, 3, row))
        coupons.emplace(payments.cell(0, row).substr(6, 4), payments.cell(3, row));
    EXPECT_EQ(count("FISCAL"), std::to_string(coupons.size()));
  }
  if (registered("it_fiscal")) {
    const Grid items = legacy(excel, "pafregr5.DBF");
    int standing = 0;
    for (int row = 1; row < items.rowCount(); ++row)
      standing += upperAscii(items.cell(17, row)) == "N";
    EXPECT_EQ(count("IT_FISCAL"), std::to_string(standing));
    // Every coupon item stands under a key of its own.
    EXPECT_EQ(count("IT_FISCAL i where not exists (select 1 from IT_FISCAL j where "
                    "j.SERIE = i.SERIE and j.NUMERO = i.NUMERO and j.SEQ = 1)"),
              "0");
  }
  if (registered("entrada")) {
    const Grid purchases = legacy(excel, "compras.DBF");
    int withSupplier = 0;
    for (int row = 1; row < purchases.rowCount(); ++row) withSupplier += filled(purchases, 4, row);
    EXPECT_EQ(count("ENTRADA"), std::to_string(withSupplier));
  }
  if (registered("it_compra")) {
    const Grid items = legacy(excel, "itens002.DBF");
    int keyed = 0;
    for (int row = 1; row < items.rowCount(); ++row)
      keyed += filled(items, 0, row) && filled(items, 2, row);
    EXPECT_EQ(count("IT_ENTRADA"), std::to_string(keyed));
  }
  if (registered("nf_venda")) {
    const Grid sales = legacy(excel, "vendas.DBF");
    std::set<InvoiceKey> issued;
    for (int row = 1; row < sales.rowCount(); ++row) {
      if (blank(sales.cell(25, row))) continue;
      const std::string key(sales.cell(0, row));
      issued.insert({std::stoi(key.substr(6, 1)), std::stoi(key.substr(0, 6))});
    }
    EXPECT_GT(issued.size(), 0u);
    EXPECT_EQ(count("NOTA"), std::to_string(issued.size()));

    // The NF-e records with a key and a series that name an issued invoice.
    const Grid nfe = legacy(excel, "nfe.DBF");
    std::set<InvoiceKey> completed;
    for (int row = 1; row < nfe.rowCount(); ++row) {
      if (blank(nfe.cell(7, row)) || blank(nfe.cell(1, row))) continue;
      const InvoiceKey key{std::stoi(std::string(nfe.cell(1, row))),
                           std::stoi(std::string(nfe.cell(0, row)))};
      if (issued.count(key)) completed.insert(key);
    }
    EXPECT_GT(completed.size(), 0u);
    EXPECT_EQ(count("NOTA where NUMERO_LOTE_NFE = '1'"), std::to_string(completed.size()));
    // Sales to clients and notes of suppliers found their party.
    EXPECT_NE(count("NOTA where IDENTIFICA_FORNECEDOR = '1' and CLIENTE is not null"), "0");
    EXPECT_NE(count("NOTA where IDENTIFICA_FORNECEDOR = '2' and CLIENTE is not null"), "0");
  }
  if (registered("it_nota")) {
    const Grid items = legacy(excel, "itens001.DBF");
    int issuedItems = 0;
    for (int row = 1; row < items.rowCount(); ++row) issuedItems += !blank(items.cell(25, row));
    EXPECT_GT(issuedItems, 0);
    EXPECT_EQ(count("IT_NOTA"), std::to_string(issuedItems));
  }
  if (registered("pagar")) {
    // A payable typed twice repeats its document and its supplier.
    const Grid payables = legacy(excel, "pagar.DBF");
    std::set<std::pair<std::string, std::string>> distinct;
    int typed = 0;
    for (int row = 1; row < payables.rowCount(); ++row) {
      if (blank(payables.cell(2, row)) || blank(payables.cell(3, row))) continue;
      ++typed;
      distinct.insert(
          {std::string(payables.cell(2, row)), upperAscii(limpar_texto(payables.cell(3, row)))});
    }
    EXPECT_GT(typed, static_cast<int>(distinct.size()));
    EXPECT_EQ(count("PAGAR"), std::to_string(distinct.size()));
    EXPECT_EQ(said["pagar"].duplicate, typed - static_cast<int>(distinct.size()));
    EXPECT_EQ(count("IT_PAGAR"), "0");
  }
}

TEST_F(Cli, TheIcmsWarningGoesToStderrOncePerProductAndTheRunGoesOn) {
  tools::writeSampleData(excel, {.rows = 300, .seed = 7, .oddIcmsCodes = true});
  const Result r = run(target() + " grupo fornecedor produto");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.err);
  std::string line;
  int warnings = 0;
  // Each names its product: the file, the record, the code and the cell, after one lead.
  const std::regex placed(
      "ATENÇÃO: ALIQ ICMS DIFERENTE — arquivo 'ESTOQUE\\.DBF', registro \\d+, "
      "código \\d+, valor '[^']+'");
  while (std::getline(lines, line)) warnings += std::regex_match(line, placed);
  EXPECT_EQ(warnings, 2) << r.err;
  EXPECT_EQ(count("PRODUTO"), keyedRows(excel + "/ESTOQUE.DBF"));
}

// An NF-e file that does not read is told, counted in the report and a problem for verificar;
// a database message that quotes a legacy text reaches stderr and the report as UTF-8.
TEST_F(Cli, NfeFileProblemsAreToldCountedAndInUtf8) {
  tools::writeSampleData(excel, 30, 4);
  std::filesystem::remove(excel + "/nfe.DBF");
  const std::string report = folder + "/relatorio.md";
  const Result r = run(target() + " --relatorio " + quoted(report) + " nf_venda");
  ASSERT_EQ(r.status, 0) << r.err;
  // Told before anything is emptied, first on stderr with one lead, and not again when the pass
  // finds it; the pass's own line is no "Resumo:" (the table's heading).
  const std::string without = "As notas de venda ficam sem os dados da NF-e.";
  EXPECT_EQ(r.err.rfind("Aviso: nf_venda: O arquivo '" + excel + "/nfe.DBF' não foi encontrado. " +
                            without + "\n",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(r.err.find(without), r.err.rfind(without)) << r.err;
  EXPECT_EQ(r.err.find("Aviso: ATENÇÃO"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nnfe.DBF: não lido; nenhuma nota recebeu os dados da NF-e\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Resumo:"), std::string::npos) << r.err;
  const std::string md = testing::fileText(report);
  const auto row = md.find("| nf_venda | ");
  ASSERT_NE(row, std::string::npos) << md;
  // The warnings column, before the seconds.
  const std::string line = md.substr(row, md.find('\n', row) - row);
  EXPECT_NE(line.find(" | 1 | "), std::string::npos) << line;
  EXPECT_NE(md.find("### Avisos"), std::string::npos) << md;

  const Result checked = run(target() + " verificar nf_venda");
  EXPECT_EQ(checked.status, 1) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("em arquivo 'nfe.DBF'"), std::string::npos) << checked.out;

  testing::LegacyFile nfe(10);
  nfe.add({{0, "1"}, {1, "Ç"}, {7, "NFe1"}}).save(excel + "/nfe.DBF");
  const Result failed = run(target() + " --relatorio " + quoted(report) + " nf_venda");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.lastErrLine().find("conversion error from string \"Ç\""), std::string::npos)
      << failed.err;
  const std::string md2 = testing::fileText(report);
  EXPECT_NE(md2.find("conversion error from string \"Ç\""), std::string::npos) << md2;
  EXPECT_TRUE(fb::validUtf8(md2));
  EXPECT_TRUE(fb::validUtf8(failed.err));
}

TEST_F(Cli, AFaultyRegisterRowStopsTheRunWithItsMessageAndKeepsTheRowsBefore) {
  tools::writeSampleData(excel, {.rows = 300, .seed = 7, .faults = true});

  const Result products = run(target() + " tudo");
  EXPECT_EQ(products.status, 1);
  EXPECT_TRUE(std::regex_match(products.lastErrLine(),
                               std::regex(R"('O\d+' is not a valid integer value\.)")))
      << products.err;
  EXPECT_EQ(count("FORNECEDOR"), keyedRows(excel + "/FORNECED.DBF"));
  EXPECT_EQ(count("PRODUTO"), keyedRows(excel + "/ESTOQUE.DBF", [](const Grid& g, int row) {
              return !blank(g.cell(0, row)) && !tryParseInt(g.cell(0, row));
            }));
  // The run ended there: the failing export tells its records (the failing one, those after it
  // not reached), and none after it ran.
  const std::vector<SummaryLine> lines = summaryLines(products.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().name, "produto");
  EXPECT_EQ(lines.back().failed, 1);
  EXPECT_GT(lines.back().notReached, 0);
  EXPECT_NE(products.out.find("fornecedor:"), std::string::npos) << products.out;
  EXPECT_EQ(products.out.find("cliente:"), std::string::npos) << products.out;

  const Result clients = run(target() + " cliente");
  EXPECT_EQ(clients.status, 1);
  EXPECT_EQ(clients.lastErrLine(), "'31/02/1980' is not a valid date and time.") << clients.err;
  EXPECT_EQ(count("CLIENTE"), keyedRows(excel + "/CLIENTES.DBF", [](const Grid& g, int row) {
              return g.cell(29, row) == "31/02/1980";
            }));
}

// The sales, their items and the payables of a shop with faults stop at the faulty row with its
// message, keeping the rows before it; a payable whose supplier is not found is refused for its
// empty supplier.
TEST_F(Cli, DocumentFaultsStopTheirExportsAtTheFaultyRow) {
  const std::string faulty = folder + "/faulty";
  std::filesystem::create_directories(faulty);
  tools::writeSampleData(faulty, {.rows = 300, .seed = 7, .faults = true});
  tools::writeSampleData(excel, 300, 7);
  for (const char* file : {"vendas.DBF", "itens001.DBF", "pagar.DBF"})
    std::filesystem::copy_file(faulty + "/" + file, excel + "/" + file,
                               std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(run(target() + " grupo fornecedor cliente transportadora entrada").status, 0);

  // The grid rows a run walks before it meets the faulty one.
  auto before = [&](const char* file, const std::function<bool(const Grid&, int)>& fault) {
    const Grid g = legacy(excel, file);
    int row = 1;
    while (row < g.rowCount() && !fault(g, row)) ++row;
    EXPECT_LT(row, g.rowCount()) << file << " has no fault";
    return std::pair<Grid, int>{g, row};
  };

  const Result sales = run(target() + " nf_venda");
  EXPECT_EQ(sales.status, 1);
  EXPECT_EQ(sales.lastErrLine(), "'' is not a valid floating point value.") << sales.err;
  const auto [salesGrid, salesFault] = before("vendas.DBF", [](const Grid& g, int row) {
    return !blank(g.cell(25, row)) && blank(g.cell(26, row));
  });
  int issued = 0;
  for (int row = 1; row < salesFault; ++row) issued += !blank(salesGrid.cell(25, row));
  EXPECT_EQ(count("NOTA"), std::to_string(issued));

  const Result items = run(target() + " it_nota");
  EXPECT_EQ(items.status, 1);
  EXPECT_EQ(items.lastErrLine(), "'' is not a valid floating point value.") << items.err;
  const auto [itemsGrid, itemsFault] = before("itens001.DBF", [](const Grid& g, int row) {
    return !blank(g.cell(25, row)) && blank(g.cell(12, row));
  });
  int standing = 0;
  for (int row = 1; row < itemsFault; ++row) standing += !blank(itemsGrid.cell(25, row));
  EXPECT_EQ(count("IT_NOTA"), std::to_string(standing));

  const Result payables = run(target() + " pagar");
  EXPECT_EQ(payables.status, 1);
  EXPECT_EQ(payables.lastErrLine(), "Field 'FORNECEDOR' must have a value.") << payables.err;
  const auto [payablesGrid, payablesFault] = before("pagar.DBF", [](const Grid& g, int row) {
    return g.cell(3, row) == "FORNECEDOR DESCONHECIDO";
  });
  std::set<std::pair<std::string, std::string>> distinct;
  for (int row = 1; row < payablesFault; ++row)
    if (!blank(payablesGrid.cell(2, row)) && !blank(payablesGrid.cell(3, row)))
      distinct.insert({std::string(payablesGrid.cell(2, row)),
                       upperAscii(limpar_texto(payablesGrid.cell(3, row)))});
  EXPECT_EQ(count("PAGAR"), std::to_string(distinct.size()));
}

// The exports after a failing one do not run; those before it, and its rows before the
// failing one, stay.
TEST_F(Cli, TudoStopsAtTheFirstFailingExport) {
  using testing::Cells;
  auto sale = [](const std::string& key) {
    return Cells{{0, key}, {5, "02/03/2009"}, {6, "0"},   {7, "0"}, {8, "0"},
                 {9, "1"}, {25, "10"},        {26, "10"}, {32, "S"}};
  };
  auto item = [](const std::string& key, const std::string& cost) {
    return Cells{{0, key}, {1, "1"},  {7, "UN"},  {8, "1"},
                 {9, "1"}, {10, "1"}, {12, cost}, {25, "F"}};
  };
  tools::writeSampleData(excel, 0, 7);  // every legacy file, with no record
  testing::writeLegacyTable(excel + "/vendas.DBF", 34, {sale("0000011"), sale("0000021")});
  testing::writeLegacyTable(
      excel + "/itens001.DBF", 32,
      {item("0000011", "1"), item("0000011", "1"), item("0000021", ""), item("0000021", "1")});
  database().execute("delete from PAGAR");
  database().execute(
      "insert into PAGAR (DOCUMENTO, FORNECEDOR, NUMERO, SERIE, SEQ) values ('NF', 1, 1, 1, 1)");

  const Result r = run(target() + " tudo");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lastErrLine(), "'' is not a valid floating point value.") << r.err;
  // The failing export's line comes last: one record failed, the one after it not reached.
  const std::vector<SummaryLine> ran = summaryLines(r.out);
  ASSERT_GE(ran.size(), 2u);
  EXPECT_EQ(ran[ran.size() - 2].name, "nf_venda");
  EXPECT_EQ(ran.back().name, "it_nota");
  EXPECT_EQ(ran.back().failed, 1);
  EXPECT_EQ(ran.back().notReached, 1);
  EXPECT_EQ(count("NOTA"), "2");
  EXPECT_EQ(testing::rows(database(), "select NUMERO, SEQ from IT_NOTA order by SEQ"),
            (Rows{{"1", "1"}, {"1", "2"}}));
  EXPECT_EQ(count("PAGAR"), "1");  // the payables export never ran
}

// A usage error names what was wrong, touches nothing and gives status 2.
TEST_F(Cli, UsageErrorsNameTheBadArgumentAndGiveStatusTwo) {
  struct Case {
    std::string args;
    std::string message;  // the first line on stderr
  };
  const std::string db = "--database " + quoted(database().path()) + " ";
  const Case cases[] = {
      {"", "nenhuma exportação indicada"},
      {db, "nenhuma exportação indicada"},
      {"nada", "exportação desconhecida: nada"},
      {db + "produtos", "exportação desconhecida: produtos (você quis dizer produto?)"},
      {db + "grupo Fornecedores",
       "exportação desconhecida: Fornecedores (você quis dizer fornecedor?)"},
      {db + "tuod", "exportação desconhecida: tuod (você quis dizer tudo?)"},
      {db + "it-nota", "exportação desconhecida: it-nota (você quis dizer it_nota?)"},
      {"--databse x grupo", "opção desconhecida: --databse (você quis dizer --database?)"},
      {"--xyz grupo", "opção desconhecida: --xyz"},
      {db + "grupo --excel x", "a opção --excel vem antes das exportações e de grid"},
      {"--database", "--database espera um valor"},
      {"grid", "grid espera um arquivo"},
      {"grid a b", "grid espera um só arquivo; sobrou b"},
      {"--database x grid a", "grid não aceita --database, --excel nem --lote"},
      {"grupo grid a", "grid não se combina com exportações"},
      {"--lote grupo", "--lote deve ser um número inteiro maior que zero: grupo"},
      {"--lote 0 grupo", "--lote deve ser um número inteiro maior que zero: 0"},
      {"--lote -3 grupo", "--lote deve ser um número inteiro maior que zero: -3"},
      {"--lote 10x grupo", "--lote deve ser um número inteiro maior que zero: 10x"},
      {"--codepage 1253 grupo",
       "código de página desconhecido: 1253 (use 437, 850, 852, 860, "
       "865, 866, 1250, 1251, 1252 ou utf-8)"},
      {"grid --codepage utf-16 a",
       "código de página desconhecido: utf-16 (use 437, 850, 852, 860, "
       "865, 866, 1250, 1251, 1252 ou utf-8)"},
      {"--codepage", "--codepage espera um valor"},
      {db + "tudo grupo", "tudo não se combina com outras exportações"},
      {db + "grupo tudo", "tudo não se combina com outras exportações"},
      {db + "tudo tudo", "tudo não se combina com outras exportações"},
      {db + "--a-partir-de produtos tudo",
       "exportação desconhecida: produtos (você quis dizer produto?)"},
      {db + "--a-partir-de tudo tudo", "exportação desconhecida: tudo"},
      {db + "--a-partir-de produto grupo fornecedor",
       "--a-partir-de só vale com tudo (ou verificar tudo)"},
      {db + "--a-partir-de produto verificar grupo",
       "--a-partir-de só vale com tudo (ou verificar tudo)"},
      {"--relatorio r.md grid a", "grid não aceita --relatorio"},
      {"--a-partir-de produto grid a", "grid não aceita --a-partir-de"},
      {"--sem-relatorio --relatorio r.md grupo", "--sem-relatorio não combina com --relatorio"},
  };
  database().execute("insert into GRUPO (CADASTRO, DESCRICAO) values (7, 'FICA')");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message) << r.err;
  }
  EXPECT_EQ(testing::rows(database(), "select CADASTRO from GRUPO"), (Rows{{"7"}}));
  database().execute("delete from GRUPO");
}

// The exports run in the order given, a repeated one again where it is repeated.
TEST_F(Cli, ExportsRunInTheOrderGivenRepeatsIncluded) {
  tools::writeSampleData(excel, 20, 3);
  const Result r = run(target() + " grupo fornecedor grupo");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> ran;
  for (const SummaryLine& line : summaryLines(r.out)) ran.push_back(line.name);
  EXPECT_EQ(ran, (std::vector<std::string>{"grupo", "fornecedor", "grupo"}));
}

// The button captions as the window's form gives them.
std::map<std::string, std::string> windowCaptions() {
  const std::string form = testing::fileText(std::string(EXPORTA_SOURCE_DIR) + "/app/Unit1.ui");
  static const std::regex button(
      R"re(name="btnexportar_(\w+)">[\s\S]*?<property name="text">\s*<string>([^<]*)</string>)re");
  std::map<std::string, std::string> captions;
  for (auto it = std::sregex_iterator(form.begin(), form.end(), button);
       it != std::sregex_iterator(); ++it)
    captions[(*it)[1]] = (*it)[2];
  return captions;
}

TEST_F(Cli, HelpListsEveryExportWithItsButtonAndFileTheDefaultsAndTheEnvironment) {
  const std::map<std::string, std::string> captions = windowCaptions();
  ASSERT_EQ(captions.size(), allExporters().size());

  const Result help = run("--help");
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.err, "");
  for (const Exporter* exporter : allExporters()) {
    SCOPED_TRACE(exporter->name);
    // One line per export: its word, its button, its legacy file.
    const std::regex line("\\n  " + exporter->name + " +" + captions.at(exporter->name) + " .*" +
                          exporter->legacyFile + "[^\\n]*\\n");
    EXPECT_TRUE(std::regex_search(help.out, line)) << help.out;

    const Result own = run(exporter->name + " --help");
    EXPECT_EQ(own.status, 0);
    EXPECT_NE(own.out.find(captions.at(exporter->name)), std::string::npos) << own.out;
    EXPECT_NE(own.out.find(exporter->legacyFile), std::string::npos) << own.out;
  }
  const std::string bin = EXPORTA_BIN_DIR;
  for (const std::string& text : std::vector<std::string>{
           "tudo", "grid", bin + "/DADOS.FDB", bin + "/excel", "ISC_USER", "ISC_PASSWORD", "LANG",
           "EXPORTA_LIMITE_MEMORIA", "--lote", "128+sinal", "--sem-relatorio"})
    EXPECT_NE(help.out.find(text), std::string::npos) << text;

  EXPECT_EQ(help.out.find("EXPORTACAO"), std::string::npos) << help.out;
  // Each option's name and value in the left column, its description beside it: nothing glued
  // between them.
  for (const std::string& option :
       {"--database CAMINHO", "--excel PASTA", "--lote N", "--codepage N", "--relatorio ARQUIVO",
        "--sem-relatorio", "--a-partir-de EXPORTAÇÃO"}) {
    SCOPED_TRACE(option);
    std::smatch m;
    // The description beside the name, or on the next line when the name is wider than the
    // column.
    ASSERT_TRUE(
        std::regex_search(help.out, m, std::regex("\n  " + option + "(?: +|\n +)([^\n]+)\n")))
        << help.out;
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(m[1].str()[0]))) << m[1];
  }
  EXPECT_EQ(help.out.find("combina com:"), std::string::npos) << help.out;

  const Result grid = run("grid --help");
  EXPECT_EQ(grid.status, 0);
  EXPECT_NE(grid.out.find("Uso: exporta-cli grid [--codepage N] ARQUIVO\n"), std::string::npos)
      << grid.out;
  EXPECT_NE(grid.out.find("\\t, \\n, \\r, \\0 e \\\\"), std::string::npos) << grid.out;
  // Only what grid uses.
  for (const char* other : {"--database", "--excel", "--lote", "--relatorio", "--a-partir-de",
                            "ISC_USER", "ISC_PASSWORD", "128+sinal"})
    EXPECT_EQ(grid.out.find(other), std::string::npos) << other << "\n" << grid.out;
}

// The usage line of a command word gives the options where they must go: before it.
TEST_F(Cli, EachCommandsHelpGivesItsOptionsBeforeIt) {
  const std::string options = R"((?: \[--[a-z-]+(?: [A-ZÇÃ]+)?\])*)";
  struct Case {
    std::string command;  // asked for its help
    std::string usage;    // what follows the options on the usage line
    std::vector<std::string> mentions;
  };
  std::vector<Case> cases;
  for (const Exporter* e : allExporters())
    cases.push_back({e->name, " " + e->name + R"( \[EXPORTAÇÃO\.\.\.\])", {e->legacyFile}});
  cases.push_back({"nf_venda", R"( nf_venda \[EXPORTAÇÃO\.\.\.\])", {"vendas.DBF", "nfe.DBF"}});
  cases.push_back({"tudo", R"( \[--a-partir-de EXPORTAÇÃO\] tudo)", {"--a-partir-de"}});
  cases.push_back({"verificar",
                   R"( \[--a-partir-de EXPORTAÇÃO\] verificar EXPORTAÇÃO\.\.\.\|tudo)",
                   {"--a-partir-de"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Result r = run(c.command + " --help");
    EXPECT_EQ(r.status, 0);
    const std::regex usage("\nUso: exporta-cli" + options + c.usage + "\n");
    EXPECT_TRUE(std::regex_search(r.out, usage)) << r.out;
    const std::string line = r.out.substr(r.out.find("Uso:"));
    for (const char* option : {"[--database CAMINHO]", "[--excel PASTA]", "[--lote N]"})
      EXPECT_NE(line.substr(0, line.find('\n')).find(option), std::string::npos) << option;
    for (const std::string& m : c.mentions) EXPECT_NE(r.out.find(m), std::string::npos) << m;
  }
}

TEST_F(Cli, VersionIsTheProjects) {
  const Result r = run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "exporta-cli " EXPORTA_VERSION "\n");
}

TEST_F(Cli, GridPrintsEveryCellEscaped) {
  DbfWriter writer(
      {DbfField{"NOME", 'C', 20, 0}, DbfField{"VALOR", 'N', 8, 2}, DbfField{"OBS", 'M', 10, 0}});
  writer.addRecord({"  Zé", "12.50", "a\tb\\c\nd"});
  writer.addRecord({"", "", ""});
  writer.addRecord({std::string("x\0y\rz", 5), "", ""});
  writer.save(excel + "/T.DBF");

  const Result r = run("grid " + quoted(excel + "/T.DBF"));
  ASSERT_EQ(r.status, 0) << r.err;
  // A machine without a locale writes numbers the Brazilian way.
  EXPECT_EQ(r.out, "NOME\tVALOR\tOBS\n  Zé\t12,5\ta\\tb\\\\c\\nd\n\t\t\nx\\0y\\rz\t\t\n");
}

// A table whose header names 1252 for DOS 850 bytes: the header decides unless --codepage is
// given, before grid or as grid's own option.
TEST_F(Cli, GridReadsAWrongCodePageByteOrTheForcedPage) {
  DbfWriter writer({DbfField{"NOME", 'C', 20, 0}}, 0x02);
  writer.addRecord({"AÇÃO 10%"});
  std::string bytes = writer.dbfBytes();
  bytes[29] = '\x03';
  std::ofstream(excel + "/ERRADA.DBF", std::ios::binary) << bytes;

  const std::string file = quoted(excel + "/ERRADA.DBF");
  EXPECT_EQ(run("grid " + file).out, "NOME\nA€ÇO 10%\n");
  for (const std::string& args : {"--codepage 850 grid " + file, "grid --codepage cp850 " + file,
                                  "--codepage IBM850 grid " + file}) {
    SCOPED_TRACE(args);
    const Result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "NOME\nAÇÃO 10%\n");
  }
}

// A UTF-8 table says so in the .cpg beside it; --codepage still decides over the .cpg, and
// names UTF-8 for a table without one.
TEST_F(Cli, GridReadsTheCodePageOfTheCpgFileUnlessOneIsForced) {
  tools::DbfOptions utf8;
  utf8.languageDriver = 0x57;  // says 1252, as shapefile writers leave it
  utf8.codePage = "UTF-8";
  DbfWriter writer({DbfField{"NOME", 'C', 20, 0}}, utf8);
  writer.addRecord({"AÇÃO 10%"});
  writer.save(excel + "/UTF.DBF");
  writer.save(excel + "/SEMCPG.DBF");
  std::ofstream(excel + "/utf.CPG") << "UTF-8\r\n";

  struct Case {
    std::string args, out;
  };
  const std::string table = quoted(excel + "/UTF.DBF"), bare = quoted(excel + "/SEMCPG.DBF");
  const std::vector<Case> cases{
      {"grid " + table, "NOME\nAÇÃO 10%\n"},
      {"grid " + bare, "NOME\nAÃ‡ÃƒO 10%\n"},  // the header's 1252
      {"--codepage utf-8 grid " + bare, "NOME\nAÇÃO 10%\n"},
      {"grid --codepage UTF8 " + bare, "NOME\nAÇÃO 10%\n"},
      {"--codepage 1252 grid " + table, "NOME\nAÃ‡ÃƒO 10%\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }
}

// A table laid out otherwise than its format prescribes but readable loads, and says so.
TEST_F(Cli, AnOddButReadableTableIsAWarningOnStderr) {
  DbfWriter writer({DbfField{"DATA", 'C', 10, 0}});
  writer.addRecord({"19600101"});
  std::string bytes = writer.dbfBytes();
  bytes[32 + 11] = 'D';  // a date field of 10 bytes
  std::ofstream(excel + "/LARGA.DBF", std::ios::binary) << bytes;

  const Result r = run("grid " + quoted(excel + "/LARGA.DBF"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "DATA\n01/01/1960\n");
  EXPECT_EQ(r.err, "Aviso: O arquivo '" + excel +
                       "/LARGA.DBF' tem o campo de data 'DATA' com 10 bytes, e não 8; as datas "
                       "foram lidas dos 8 primeiros.\n");
}

TEST_F(Cli, AMissingMemoFileIsAWarningOnStderrForTheGridAndForAnExport) {
  DbfWriter writer({DbfField{"DESCRICAO", 'C', 30, 0}, DbfField{"OBS", 'M', 10, 0}});
  writer.addRecord({"FERRAGENS", "perdido"});
  writer.save(excel + "/GRUPO.DBF");
  std::filesystem::remove(excel + "/GRUPO.DBT");
  const std::string warning = "Aviso: O arquivo de memos '" + excel +
                              "/GRUPO.DBT' não foi encontrado: um memo de '" + excel +
                              "/GRUPO.DBF' ficou vazio na grade.\n";

  const Result grid = run("grid " + quoted(excel + "/GRUPO.DBF"));
  EXPECT_EQ(grid.status, 0);
  EXPECT_EQ(grid.out, "DESCRICAO\tOBS\nFERRAGENS\t\n");
  EXPECT_EQ(grid.err, warning);

  const Result exported = run(target() + " grupo");
  EXPECT_EQ(exported.status, 0);
  // Before anything is emptied, then as the load found it.
  EXPECT_EQ(exported.err.rfind("Aviso: grupo: O arquivo de memos '" + excel +
                                   "/GRUPO.DBT' não foi encontrado: os memos de 'GRUPO.DBF' "
                                   "ficam vazios.\n",
                               0),
            0u)
      << exported.err;
  EXPECT_NE(exported.err.find(warning), std::string::npos) << exported.err;
  EXPECT_EQ(exported.out.rfind("grupo: 1 lidas, 1 gravadas", 0), 0u) << exported.out;

  // A check counts it as a problem, as it does a second file that does not read.
  const Result checked = run(target() + " verificar grupo");
  EXPECT_EQ(checked.status, 1) << checked.out << checked.err;
  EXPECT_NE(checked.out.find("O arquivo de memos '" + excel +
                             "/GRUPO.DBT' não foi encontrado: os memos de 'GRUPO.DBF' ficam "
                             "vazios."),
            std::string::npos)
      << checked.out;
}

// A database file of another Firebird version: the engine's text, and beside it the line that
// says what it means and what to do.
TEST_F(Cli, ADatabaseOfAnotherFirebirdVersionIsExplained) {
  DbfWriter writer({DbfField{"DESCRICAO", 'C', 30, 0}});
  writer.addRecord({"FERRAGENS"});
  writer.save(excel + "/GRUPO.DBF");
  const std::string other = folder + "/FB5.FDB";
  testing::makeDatabaseOfOnDiskVersion(other, 13);
  const Result r =
      run("--database " + quoted(other) + " --excel " + quoted(std::as_const(excel)) + " grupo");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.lastErrLine().rfind(
          "  unsupported on-disk structure for file " + other + "; found 13.0, support 12.", 0),
      0u)
      << r.err;
  EXPECT_NE(r.lastErrLine().find(". Este arquivo de base é do Firebird 4 ou 5 (estrutura 13), e "
                                 "o motor embutido deste programa só lê a do Firebird 3 (estrutura "
                                 "12): conecte pelo servidor Firebird da própria loja "
                                 "(máquina:/caminho/DADOS.FDB) ou converta o arquivo com o gbak "
                                 "daquela versão."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
}

// A later failure of the same export must not hide what loading its file warned of.
TEST_F(Cli, TheLoadWarningsOfAFailedExportComeBeforeItsError) {
  database().execute("alter table GRUPO add constraint GRUPO_SEM_X check (DESCRICAO <> 'X')");
  DbfWriter writer({DbfField{"DESCRICAO", 'C', 30, 0}, DbfField{"OBS", 'M', 10, 0}});
  for (const char* d : {"A", "X", "B"}) writer.addRecord({d, "perdido"});
  writer.save(excel + "/GRUPO.DBF");
  std::filesystem::remove(excel + "/GRUPO.DBT");
  const std::string report = excel + "/relatorio.md";

  const Result r = run(target() + " --relatorio " + quoted(report) + " grupo");
  database().execute("alter table GRUPO drop constraint GRUPO_SEM_X");
  EXPECT_EQ(r.status, 1);
  const std::size_t warning = r.err.find("Aviso: O arquivo de memos '" + excel + "/GRUPO.DBT'");
  ASSERT_NE(warning, std::string::npos) << r.err;
  EXPECT_LT(warning, r.err.find("Local: ")) << r.err;
  EXPECT_NE(r.lastErrLine().find("GRUPO_SEM_X"), std::string::npos) << r.err;

  const std::string text = testing::fileText(report);
  const std::size_t error = text.find("## Erro");
  ASSERT_NE(error, std::string::npos) << text;
  EXPECT_NE(text.find("O arquivo de memos", error), std::string::npos) << text;
}

TEST_F(Cli, AFileThatIsNoTableIsAnErrorNamingIt) {
  std::ofstream(excel + "/LIXO.DBF") << "isto não é uma tabela";
  const Result r = run("grid " + quoted(excel + "/LIXO.DBF"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.lastErrLine().find("LIXO.DBF"), std::string::npos) << r.err;
}

// The place goes on its own line just before the message, which stays the last line.
TEST_F(Cli, ARunErrorTellsItsPlaceOnTheLineBeforeTheMessage) {
  tools::SampleDataOptions options;
  options.rows = 30;
  options.faults = true;
  tools::writeSampleData(excel, options);
  const Result r = run(target() + " grupo fornecedor produto");
  EXPECT_EQ(r.status, 1);
  std::string e = r.err;
  while (!e.empty() && e.back() == '\n') e.pop_back();
  const std::string beforeLast = e.substr(0, e.rfind('\n'));
  const std::string placeLine = beforeLast.substr(beforeLast.rfind('\n') + 1);
  EXPECT_EQ(placeLine.rfind("Local: arquivo 'ESTOQUE.DBF', registro ", 0), 0u) << r.err;
  EXPECT_NE(placeLine.find("campo PRODUTO."), std::string::npos) << placeLine;
  EXPECT_NE(r.lastErrLine().find("is not a valid"), std::string::npos) << r.err;
  EXPECT_EQ(r.lastErrLine().find("Local:"), std::string::npos);
}

// verificar on a shop with one fault per file: every export runs, the problems are listed with
// their places, status 1, and the database keeps exactly what it held.
TEST_F(Cli, VerificarListsEveryProblemAndLeavesTheDatabaseAsItWas) {
  tools::writeSampleData(excel, 30, 2);
  ASSERT_EQ(run(target() + " tudo").status, 0);
  const auto snapshot = [] {
    std::map<std::string, Rows> all;
    for (const auto& t : testing::rows(Cli::database(),
                                       "select trim(rdb$relation_name) from rdb$relations "
                                       "where rdb$system_flag = 0 and rdb$view_blr is null")) {
      Rows r = testing::rows(Cli::database(), "select * from " + t[0]);
      std::sort(r.begin(), r.end());
      all[t[0]] = r;
    }
    return all;
  };
  const auto before = snapshot();
  ASSERT_FALSE(before.at("NOTA").empty());

  tools::SampleDataOptions options;
  options.rows = 50;
  options.seed = 9;
  options.faults = true;
  tools::writeSampleData(excel, options);
  const std::string report = folder + "/relatorio.md";
  const Result r = run(target() + " --relatorio " + quoted(report) + " verificar tudo");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(snapshot(), before);

  // Each export's summary line comes, then its details.
  std::vector<std::string> ran;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (line.find(" lidas, ") != std::string::npos) ran.push_back(line.substr(0, line.find(':')));
  std::vector<std::string> all;
  for (const Exporter* e : allExporters()) all.push_back(e->name);
  EXPECT_EQ(ran, all);
  for (const std::string place :
       {"em arquivo 'ESTOQUE.DBF', registro ", "em arquivo 'CLIENTES.DBF', registro ",
        "em arquivo 'pagar.DBF', registro ", "em arquivo 'nfe.DBF', registro "})
    EXPECT_NE(r.out.find(place), std::string::npos) << place << "\n" << r.out;
  EXPECT_NE(r.out.find("nome não encontrado (cliente): '"), std::string::npos) << r.out;

  const std::string md = testing::fileText(report);
  EXPECT_EQ(md.rfind("# Verificação\n", 0), 0u) << md;
  EXPECT_NE(md.find(database().path()), std::string::npos);
  EXPECT_NE(md.find("### Problemas"), std::string::npos);
  EXPECT_NE(md.find("ESTOQUE.DBF"), std::string::npos);
}

// The report's figures are those of the run, checked against what the database holds.
TEST_F(Cli, TheReportOfARunGivesItsFiguresAndNoPassword) {
  tools::writeSampleData(excel, 30, 4);
  const std::string report = folder + "/relatorio.md";
  setenv("ISC_PASSWORD", "segredo123", 1);
  const Result r = run(target() + " --relatorio " + quoted(report) + " grupo fornecedor produto");
  unsetenv("ISC_PASSWORD");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string md = testing::fileText(report);
  EXPECT_EQ(md.find("segredo123"), std::string::npos);
  EXPECT_EQ(md.rfind("# Exportação\n", 0), 0u) << md;
  EXPECT_NE(md.find("- Pasta dos arquivos: `" + excel + "`"), std::string::npos) << md;
  for (const auto& [name, table] : std::vector<std::pair<std::string, std::string>>{
           {"grupo", "GRUPO"}, {"fornecedor", "FORNECEDOR"}, {"produto", "PRODUTO"}}) {
    SCOPED_TRACE(name);
    const std::string written = count(table);
    const auto at = md.find("| " + name + " | ");
    ASSERT_NE(at, std::string::npos) << md;
    std::istringstream row(md.substr(at, md.find('\n', at) - at));
    std::vector<std::string> cells;
    for (std::string c; std::getline(row, c, '|');) {
      c.erase(0, c.find_first_not_of(' '));
      c.erase(c.find_last_not_of(' ') + 1);
      if (!c.empty()) cells.push_back(c);
    }
    ASSERT_GE(cells.size(), 4u);
    EXPECT_EQ(cells[2], written);
    // The same figures as the summary line on stdout.
    for (const SummaryLine& line : summaryLines(r.out))
      if (line.name == name) {
        EXPECT_EQ(cells[1], std::to_string(line.read));
        EXPECT_EQ(cells[5], std::to_string(line.unresolved));
      }
  }

  // An export that fails still gets its report, with the error and its place.
  tools::SampleDataOptions options;
  options.rows = 30;
  options.faults = true;
  tools::writeSampleData(excel, options);
  const std::string failedReport = folder + "/falhou.md";  // another command: a report of its own
  const Result failed = run(target() + " --relatorio " + quoted(failedReport) + " produto");
  EXPECT_EQ(failed.status, 1);
  const std::string md2 = testing::fileText(failedReport);
  EXPECT_NE(md2.find("## Erro"), std::string::npos) << md2;
  EXPECT_NE(md2.find("Onde: arquivo 'ESTOQUE.DBF', registro "), std::string::npos) << md2;
}

// The rows of every target table, by table.
std::map<std::string, std::string> tableCounts(const testing::TestDatabase& db) {
  std::map<std::string, std::string> counts;
  for (const auto& t : testing::rows(db,
                                     "select trim(rdb$relation_name) from rdb$relations "
                                     "where rdb$system_flag = 0 and rdb$view_blr is null"))
    counts[t[0]] = testing::rows(db, "select count(*) from " + t[0])[0][0];
  return counts;
}

// Before anything is emptied, tudo checks every file, the tables and columns it writes and the
// report's place; every problem is listed in one go and every table keeps what it held.
TEST_F(Cli, TudoChecksFilesTablesAndReportBeforeEmptyingAnything) {
  testing::TestDatabase own;  // its tables lose a column and a table here
  const std::string target =
      "--database " + quoted(own.path()) + " --excel " + exporta::quoted(excel);
  tools::writeSampleData(excel, 20, 3);
  ASSERT_EQ(run(target + " tudo").status, 0);
  const auto before = tableCounts(own);
  ASSERT_NE(before.at("IT_NOTA"), "0");

  // A name in another case is the same file: no problem.
  std::filesystem::rename(excel + "/GRUPO.DBF", excel + "/grupo.dbf");
  std::ofstream(folder + "/arquivo") << "x";
  const std::string report = folder + "/arquivo/relatorio.md";
  struct Break {
    std::function<void()> apply;
    std::string problem;   // its line on stderr starts so
    std::string mentions;  // and names this
  };
  const Break breaks[] = {
      {[&] {
         DbfWriter other({DbfField{"CODIGO", 'N', 3, 0}, DbfField{"DESCRICAO", 'C', 30, 0}});
         other.addRecord({"1", "ITEM"});
         other.save(excel + "/CLIENTES.DBF");
       },
       "  cliente: O arquivo '" + excel +
           "/CLIENTES.DBF' tem 2 campos, mas a exportação cliente lê 43 campos",
       ""},
      {[&] { std::filesystem::remove(excel + "/itens001.DBF"); },
       "  it_nota: O arquivo '" + excel + "/itens001.DBF' não foi encontrado.", ""},
      {[&] { own.execute("alter table TRANSPORTADORA drop FONE"); }, "  transportadora: ", "FONE"},
      {[&] { own.execute("drop table IT_PAGAR"); }, "  pagar: ", "IT_PAGAR"},
      {[] {}, "  Não foi possível gravar o relatório '" + report + "': ", ""},
  };
  for (const Break& b : breaks) b.apply();

  const Result r = run(target + " --relatorio " + quoted(report) + " tudo");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  std::vector<std::string> lines;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), std::size(breaks) + 1) << r.err;
  EXPECT_EQ(lines[0], "Nada foi alterado: antes de começar, 5 problemas foram encontrados.");
  for (std::size_t i = 0; i < std::size(breaks); ++i) {
    SCOPED_TRACE(breaks[i].problem);
    EXPECT_EQ(lines[i + 1].rfind(breaks[i].problem, 0), 0u) << lines[i + 1];
    EXPECT_NE(lines[i + 1].find(breaks[i].mentions), std::string::npos) << lines[i + 1];
  }
  EXPECT_EQ(lines.back(), "  Não foi possível gravar o relatório '" + report +
                              "': " + systemErrorText(ENOTDIR) + ".");
  auto after = tableCounts(own);
  auto expected = before;
  expected.erase("IT_PAGAR");
  EXPECT_EQ(after, expected);
}

// A database that does not open is one error, however many exports would use it.
TEST_F(Cli, ADatabaseThatDoesNotOpenIsOneErrorOnce) {
  tools::writeSampleData(excel, 5, 1);
  const std::string missing = folder + "/nada.fdb";
  for (const char* command : {"verificar tudo", "tudo", "grupo fornecedor"}) {
    SCOPED_TRACE(command);
    const Result r =
        run("--database " + quoted(missing) + " --excel " + exporta::quoted(excel) + " " + command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::istringstream err(r.err);
    std::vector<std::string> lines;
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0], "Nada foi alterado: antes de começar, 1 problema foi encontrado.");
    EXPECT_NE(lines[1].find(missing), std::string::npos) << lines[1];
  }
}

// The table of outcomes as printed: the cells of each row.
std::vector<std::vector<std::string>> outcomeTable(const std::string& out) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line) && line != "Resumo:") {
  }
  std::vector<std::vector<std::string>> rows;
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    std::istringstream words(line);
    std::vector<std::string> cells;
    for (std::string w; words >> w;) cells.push_back(w);
    // "não rodou" is one state
    if (cells.size() > 2 && cells[1] == "não") cells.erase(cells.begin() + 2), cells[1] += " rodou";
    rows.push_back(cells);
  }
  return rows;
}

std::string lineStarting(const std::string& text, const std::string& start) {
  const auto at = text.find("\n" + start);
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// A failing export: the table tells what ran, what failed with the rows its table now holds and
// what never ran, and the resume line repeats the options given.
TEST_F(Cli, AFailureGivesTheTableAndTheCommandThatGoesOnWithExactlyTheRest) {
  tools::writeSampleData(excel, 20, 5);
  const std::string faulty = folder + "/faulty";
  std::filesystem::create_directories(faulty);
  tools::writeSampleData(faulty, {.rows = 20, .seed = 5, .faults = true});
  std::filesystem::copy_file(faulty + "/ESTOQUE.DBF", excel + "/ESTOQUE.DBF",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string report = folder + "/relatorio.md";
  const std::string options = target() + " --lote 3 --relatorio " + quoted(report);

  const Result r = run(options + " tudo");
  EXPECT_EQ(r.status, 1);
  const auto table = outcomeTable(r.out);
  ASSERT_EQ(table.size(), 1 + allExporters().size()) << r.out;
  EXPECT_EQ(table[0], (std::vector<std::string>{"exportação", "situação", "gravadas", "segundos"}));
  for (std::size_t i = 0; i < allExporters().size(); ++i) {
    const Exporter& e = *allExporters()[i];
    const std::vector<std::string>& row = table[i + 1];
    SCOPED_TRACE(e.name);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[0], e.name);
    if (i < 2) {
      EXPECT_EQ(row[1], "feita");
      EXPECT_EQ(row[2], count(e.tablesEmptied.front()));
    } else if (i == 2) {
      EXPECT_EQ(row[1], "falhou");
      EXPECT_EQ(row[2], count("PRODUTO"));
      EXPECT_NE(row[2], "0");
    } else {
      EXPECT_EQ(row[1], "não rodou");
      EXPECT_EQ(row[2], "-");
      EXPECT_EQ(row[3], "-");
    }
  }
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\nTempo total: [0-9]+\\.[0-9]{3} s\n")))
      << r.out;
  // Without the report: the command that goes on writes its own.
  const std::string program = std::string(EXPORTA_BIN_DIR) + "/exporta-cli";
  const std::string resume = program + " --database " + database().path() + " --excel " + excel +
                             " --lote 3 --a-partir-de produto tudo";
  EXPECT_EQ(lineStarting(r.out, "Depois de corrigir"),
            "Depois de corrigir o problema, continue com: " + resume);
  const std::string md = testing::fileText(report);
  EXPECT_NE(md.find("| produto | falhou | " + count("PRODUTO") + " | "), std::string::npos) << md;
  EXPECT_NE(md.find("| pagar | não rodou | - | - |"), std::string::npos) << md;
  EXPECT_NE(md.find("`" + resume + "`"), std::string::npos) << md;

  // Mended, the command as printed goes on from produto.
  tools::writeSampleData(faulty, 20, 5);
  std::filesystem::copy_file(faulty + "/ESTOQUE.DBF", excel + "/ESTOQUE.DBF",
                             std::filesystem::copy_options::overwrite_existing);
  database().execute("insert into GRUPO (CADASTRO, DESCRICAO) values (999, 'FICA')");
  // Named again by hand, the failed command's report is not the new command's to replace.
  const Result refused = run(options + " --a-partir-de produto tudo");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.lastErrLine(), "  Não foi possível gravar o relatório '" + report +
                                       "': o arquivo já existe e é o relatório de outro comando.")
      << refused.err;
  EXPECT_EQ(testing::fileText(report), md);
  const Result rest = run(resume.substr(program.size() + 1));
  EXPECT_EQ(rest.status, 0) << rest.err;
  EXPECT_EQ(testing::fileText(report), md);
  std::vector<std::string> ran;
  for (const SummaryLine& line : summaryLines(rest.out)) ran.push_back(line.name);
  std::vector<std::string> expected;
  for (std::size_t i = 2; i < allExporters().size(); ++i)
    expected.push_back(allExporters()[i]->name);
  EXPECT_EQ(ran, expected);
  for (const auto& row : outcomeTable(rest.out))
    if (row[0] != "exportação") {
      EXPECT_EQ(row[1], "feita") << row[0];
    }
  EXPECT_EQ(lineStarting(rest.out, "Depois de corrigir"), "");
  EXPECT_EQ(count("GRUPO where CADASTRO = 999"), "1");  // grupo did not run again
  EXPECT_EQ(count("PRODUTO"), keyedRows(excel + "/ESTOQUE.DBF"));
  database().execute("delete from GRUPO where CADASTRO = 999");

  // The first command again, word for word: its own report is replaced.
  const Result again = run(options + " tudo");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(testing::fileText(report).find("| produto | feita | "), std::string::npos);
}

// `--relatorio` naming the database, a legacy file (its memo file too, before it exists) or a
// file of someone else's is refused with the other problems before the run, and the file stays
// as it was.
TEST_F(Cli, TheReportNeverReplacesTheDatabaseALegacyFileOrAnotherFile) {
  tools::writeSampleData(excel, 20, 2);
  testing::TestDatabase own;
  ASSERT_EQ(run("--database " + exporta::quoted(own.path()) + " --excel " + exporta::quoted(excel) +
                " grupo")
                .status,
            0);
  const std::string groups = testing::rows(own, "select count(*) from GRUPO")[0][0];
  const std::string notes = folder + "/notas.txt";
  std::ofstream(notes) << "anotações do técnico";
  struct Case {
    std::string report;
    std::string command;
    std::string why;
  };
  const Case cases[] = {
      {own.path(), "grupo", "é a base de dados de destino"},
      {excel + "/ESTOQUE.DBF", "produto",
       "é uma tabela, um arquivo de memos ou uma planilha da pasta dos arquivos legados"},
      {excel + "/GRUPO.DBT", "grupo",
       "é uma tabela, um arquivo de memos ou uma planilha da pasta dos arquivos legados"},
      {notes, "grupo", "o arquivo já existe e não é um relatório do exporta"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    const bool existed = std::filesystem::exists(c.report);
    const std::string bytes = testing::fileText(c.report);
    const Result r =
        run("--database " + exporta::quoted(own.path()) + " --excel " + exporta::quoted(excel) +
            " --relatorio " + exporta::quoted(c.report) + " " + c.command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Nada foi alterado: antes de começar, 1 problema foi encontrado.\n"
              "  Não foi possível gravar o relatório '" +
                  c.report + "': " + c.why + ".\n");
    EXPECT_EQ(std::filesystem::exists(c.report), existed);
    if (existed && c.report != own.path()) {
      EXPECT_EQ(testing::fileText(c.report), bytes);
    }
    EXPECT_EQ(testing::rows(own, "select count(*) from GRUPO")[0][0], groups);
  }
  // Nothing beside them either.
  for (const auto& entry : std::filesystem::directory_iterator(excel))
    EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

// The resume line is the command as it ran, from the program's path as it was called, every
// option as it was given: pasted into a shell once the file is mended, it runs exactly the
// rest. Paths with blanks and quotes, each option of the command line, in both forms.
TEST_F(Cli, TheResumeLineRunsInAShellAsPrinted) {
  const std::string odd = folder + "/pasta d'a loja";
  const std::string shop = odd + "/excel $HOME", program = odd + "/programa/exporta-cli";
  std::filesystem::create_directories(shop);
  std::filesystem::create_directories(odd + "/programa");
  std::filesystem::copy_file(std::string(EXPORTA_BIN_DIR) + "/exporta-cli", program);
  const std::string faulty = folder + "/faulty", mended = folder + "/mended";
  std::filesystem::create_directories(faulty);
  std::filesystem::create_directories(mended);
  tools::writeSampleData(mended, 20, 5);
  tools::writeSampleData(faulty, {.rows = 20, .seed = 5, .faults = true});
  const auto useEstoque = [&](const std::string& from) {
    std::filesystem::copy_file(from + "/ESTOQUE.DBF", shop + "/ESTOQUE.DBF",
                               std::filesystem::copy_options::overwrite_existing);
  };
  const std::string report = odd + "/relatório da loja.md";
  const std::vector<std::string> exportsAfter{"produto",   "cliente", "transportadora", "cf",
                                              "it_fiscal", "entrada", "it_compra",      "nf_venda",
                                              "it_nota",   "pagar"};
  struct Case {
    std::string name;
    std::vector<std::string> words;  // the command line after the program
    std::vector<std::string> rest;   // what the resume line runs
  };
  const std::vector<Case> cases{
      {"tudo, every option with its value apart",
       {"--database", database().path(), "--excel", shop, "--lote", "3", "--codepage", "850",
        "--relatorio", report, "--a-partir-de", "grupo", "tudo"},
       exportsAfter},
      {"tudo, options with =, no report",
       {"--database=" + database().path(), "--excel=" + shop, "--lote=3", "--codepage=cp850",
        "--sem-relatorio", "tudo"},
       exportsAfter},
      {"exports by name",
       {"--sem-relatorio", "--excel", shop, "--database", database().path(), "grupo", "fornecedor",
        "produto", "cliente"},
       {"produto", "cliente"}},
  };
  const auto shellQuoted = [](const std::string& word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  const std::string out = folder + "/out.txt", err = folder + "/err.txt";
  const auto inShell = [&](const std::string& line) {
    const int raw = std::system(
        ("LC_ALL=C.UTF-8 " + line + " >" + quoted(out) + " 2>" + quoted(err) + " </dev/null")
            .c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = testing::fileText(out);
    r.err = testing::fileText(err);
    return r;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Exporter* e : allExporters())
      for (const std::string& table : e->tablesEmptied) database().execute("delete from " + table);
    tools::writeSampleData(shop, 20, 5);
    useEstoque(faulty);
    std::string line = shellQuoted(program);
    for (const std::string& word : c.words) line += " " + shellQuoted(word);
    const Result failed = inShell(line);
    ASSERT_EQ(failed.status, 1) << failed.out << failed.err;
    const std::string lead = "Depois de corrigir o problema, continue com: ";
    const std::string resume = lineStarting(failed.out, lead);
    ASSERT_NE(resume, "") << failed.out;

    useEstoque(mended);
    const Result rest = inShell(resume.substr(lead.size()));
    EXPECT_EQ(rest.status, 0) << resume << "\n" << rest.out << rest.err;
    std::vector<std::string> ran;
    for (const SummaryLine& s : summaryLines(rest.out)) ran.push_back(s.name);
    EXPECT_EQ(ran, c.rest) << resume;
    EXPECT_EQ(count("PRODUTO"), keyedRows(shop + "/ESTOQUE.DBF"));
  }
  // The first command's report stays; only the resumed run of the command that had one writes a
  // report of its own, where a command without --relatorio writes: --sem-relatorio was kept.
  EXPECT_TRUE(std::filesystem::exists(report));
  int resumedReports = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(odd + "/programa/relatorios"))
    ++resumedReports;
  EXPECT_EQ(resumedReports, 1);
}

// The legacy files and the new system are Brazilian: whatever the machine's locale, dates are
// read day first and numbers with the decimal comma, in the grid and into the database, and no
// warning is needed.
TEST_F(Cli, TheMachinesLocaleChangesNoValue) {
  std::vector<DbfField> fields;
  for (int i = 0; i < 25; ++i) fields.push_back(DbfField{"C" + std::to_string(i), 'C', 10, 0});
  fields[0] = DbfField{"DATA", 'D', 8, 0};
  fields[3] = DbfField{"NUMERO", 'N', 6, 0};
  fields[4] = DbfField{"FORMA", 'C', 10, 0};
  fields[19] = DbfField{"JURO", 'N', 10, 2};
  fields[21] = DbfField{"TOTAL", 'N', 10, 2};
  DbfWriter writer(fields);
  const auto coupon = [](const char* date, const char* number, const char* total) {
    std::vector<std::string> values(25);
    values[0] = date;
    values[3] = number;
    values[4] = "DINHEIRO";
    values[19] = "0.00";
    values[21] = total;
    return values;
  };
  writer.addRecord(coupon("20080701", "16", "12.50"));  // July 1st: the day could pass as a month
  writer.addRecord(coupon("20080714", "17", "3.25"));
  writer.save(excel + "/formpgto.DBF");

  for (const char* locale : {"en_US.UTF-8", "C", "pt_BR.UTF-8"}) {
    SCOPED_TRACE(locale);
    database().execute("delete from FISCAL");
    const Result grid = run("grid " + quoted(excel + "/formpgto.DBF"),
                            std::string(EXPORTA_BIN_DIR) + "/exporta-cli", locale);
    ASSERT_EQ(grid.status, 0) << grid.err;
    EXPECT_NE(grid.out.find("\n01/07/2008\t"), std::string::npos) << grid.out;
    EXPECT_NE(grid.out.find("\t12,5\t"), std::string::npos) << grid.out;

    const Result r = run(target() + " cf", std::string(EXPORTA_BIN_DIR) + "/exporta-cli", locale);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(testing::rows(database(), "select SERIE, NUMERO, DATA, TOTAL from FISCAL order by 2"),
              (Rows{{"2008", "16", "2008-07-01 00:00:00", "12.5"},
                    {"2008", "17", "2008-07-14 00:00:00", "3.25"}}));
  }
  database().execute("delete from FISCAL");
}

// Output that cannot be written is an error with the system's reason, never a cut file with
// status 0: the grid, the summary lines and the table, the help.
TEST_F(Cli, OutputThatCannotBeWrittenIsAnErrorWithTheSystemsReason) {
  DbfWriter writer({DbfField{"DESCRICAO", 'C', 30, 0}});
  for (int i = 0; i < 5000; ++i) writer.addRecord({"GRUPO " + std::to_string(i)});
  writer.save(excel + "/GRUPO.DBF");
  const std::string message =
      "Não foi possível escrever na saída padrão: " + systemErrorText(ENOSPC) + ".";
  for (const std::string& args :
       {"grid " + quoted(excel + "/GRUPO.DBF"), target() + " grupo", target() + " grupo grupo",
        std::string("--help"), std::string("grupo --help")}) {
    SCOPED_TRACE(args);
    const std::string err = folder + "/err.txt";
    const int raw =
        std::system(("LC_ALL=C.UTF-8 " + quoted(std::string(EXPORTA_BIN_DIR) + "/exporta-cli") +
                     " --sem-relatorio " + args + " >/dev/full 2>" + quoted(err))
                        .c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    Result r;
    r.err = testing::fileText(err);
    EXPECT_EQ(r.lastErrLine(), message) << r.err;
  }
}

// `tudo | head -2`: the closed pipe stops the run at a row boundary as a signal does; the
// exports after it do not run.
TEST_F(Cli, AClosedOutputPipeStopsTheRunLikeASignal) {
  tools::writeSampleData(excel, 20, 6);
  database().execute("delete from PAGAR");
  database().execute(
      "insert into PAGAR (DOCUMENTO, FORNECEDOR, NUMERO, SERIE, SEQ) values ('NF', 1, 1, 1, 1)");
  const std::string out = folder + "/out.txt", err = folder + "/err.txt",
                    status = folder + "/status.txt";
  const std::string pipeline =
      "LC_ALL=C.UTF-8 " + quoted(std::string(EXPORTA_BIN_DIR) + "/exporta-cli") +
      " --sem-relatorio " + target() + " tudo 2>" + quoted(err) + " | head -2 >" + quoted(out) +
      "; echo ${PIPESTATUS[0]} >" + quoted(status);
  ASSERT_EQ(std::system(("bash -c " + quoted(pipeline)).c_str()), 0);
  EXPECT_EQ(testing::fileText(status), "141\n");
  EXPECT_EQ(summaryLines(testing::fileText(out)).size(), 2u);
  Result r;
  r.err = testing::fileText(err);
  EXPECT_EQ(r.lastErrLine().rfind("Interrompido", 0), 0u) << r.err;
  EXPECT_EQ(count("PAGAR"), "1");  // never emptied
  database().execute("delete from PAGAR");
}

// One fault of each kind in a small shop: every record is still accounted for, a table that
// something else changed is named with both figures, and the status tells.
TEST_F(Cli, ControlTotalsAccountForEveryRecordAndNameWhatChangedTheTables) {
  DbfWriter groups({DbfField{"DESCRICAO", 'C', 30, 0}});
  groups.addRecord({"FERRAGENS"});
  groups.addRecord({""});
  groups.addRecord({"VELHO"}, true);
  groups.addRecord({"TINTAS"});
  groups.save(excel + "/GRUPO.DBF");
  // Products 1 and 2 cost 10,50 and 7,25; a blank code, a deleted record and, when asked, a
  // price that is no number before product 2.
  const auto products = [&](bool badPrice) {
    std::vector<DbfField> fields;
    for (int k = 0; k < 39; ++k) fields.push_back({"C" + std::to_string(k), 'C', 20, 0});
    DbfWriter writer(fields);
    const auto record = [&](testing::Cells cells, bool deleted = false) {
      std::vector<std::string> values(39);
      for (const auto& [k, v] : cells) values[k] = v;
      writer.addRecord(values, deleted);
    };
    record({{0, "1"}, {7, "10,50"}, {9, "4"}, {10, "4"}, {12, "3"}});
    record({{2, "SEM CODIGO"}});
    record({{0, "9"}, {7, "1,00"}, {9, "1"}, {10, "1"}, {12, "1"}}, true);
    if (badPrice) record({{0, "3"}, {7, "abc"}, {9, "1"}, {10, "1"}, {12, "1"}});
    record({{0, "2"}, {7, "7,25"}, {9, "2"}, {10, "2"}, {12, "1"}});
    writer.save(excel + "/ESTOQUE.DBF");
  };
  struct Case {
    const char* fault;
    bool badPrice;
    std::vector<std::string> setup, cleanup;
    const char* command;
    int status;
    std::vector<std::string> out;  // in stdout
    const char* lastErr;           // in the last line of stderr
  };
  const std::vector<Case> cases = {
      {"none",
       false,
       {},
       {},
       "grupo produto",
       0,
       {"grupo: 3 lidas, 2 gravadas, 1 ignoradas, 0 duplicadas, ",
        ", 3 registros no arquivo, 1 excluídos, 0 com falha, 0 não alcançados, conferido\n",
        "produto: 3 lidas, 2 gravadas, 1 ignoradas, 0 duplicadas, "},
       ""},
      {"a trigger changes an amount",
       false,
       {"create trigger PRECO_MAIS for PRODUTO before insert as begin "
        "if (new.CADASTRO = 2) then new.PRECO = new.PRECO + 1; end"},
       {"drop trigger PRECO_MAIS"},
       "produto",
       1,
       {"produto: 3 lidas, 2 gravadas, ", ", diferença na base\n",
        "  diferença: PRODUTO.PRECO: a exportação gravou soma 17,75, a base tem 18,75 (diferença "
        "1,00)\n"},
       "PRODUTO.PRECO: a exportação gravou soma 17,75, a base tem 18,75 (diferença 1,00)"},
      {"a trigger adds a row",
       false,
       {"create trigger GRUPO_MAIS for GRUPO after insert as begin "
        "if (new.CADASTRO = 1) then insert into GRUPO (CADASTRO, DESCRICAO) values (99, 'X'); "
        "end"},
       {"drop trigger GRUPO_MAIS"},
       "grupo",
       1,
       {", diferença na base\n"},
       "GRUPO: a exportação gravou 2 linhas, a base tem 3 (diferença 1)"},
      {"a record fails in a run",
       true,
       {},
       {},
       "produto",
       1,
       {"produto: 3 lidas, 1 gravadas, 1 ignoradas, 0 duplicadas, ",
        ", 4 registros no arquivo, 1 excluídos, 1 com falha, 1 não alcançados, conferido\n"},
       "'abc' is not a valid floating point value"},
      {"a record fails in verificar",
       true,
       {"insert into PRODUTO (CADASTRO, PRECO) values (50, 5)"},
       {},
       "verificar produto",
       1,
       {", 4 registros no arquivo, 1 excluídos, 1 com falha, 0 não alcançados, conferido, "
        "1 tabela diferente da base\n",
        "  PRODUTO: na base: 1 linha, soma PRECO 5,00 · a conversão gravaria: 2, soma PRECO "
        "17,75 · diferente\n"},
       "1 problema e 1 tabela diferente da base em 1 exportação; nada foi gravado."},
      {"a record fails in verificar on a database not converted yet",
       true,
       {},
       {},
       "verificar produto",
       1,
       {", 4 registros no arquivo, 1 excluídos, 1 com falha, 0 não alcançados, conferido\n"},
       "1 problema em 1 exportação; base ainda não convertida: a comparação fica para depois; "
       "nada foi gravado."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    for (const char* table : {"PRODUTO", "SUBGRUPO", "GRUPO"})
      database().execute(std::string("delete from ") + table);
    products(c.badPrice);
    for (const std::string& sql : c.setup) database().execute(sql);
    const Result r = run(target() + " " + c.command);
    for (const std::string& sql : c.cleanup) database().execute(sql);
    EXPECT_EQ(r.status, c.status) << r.err;
    summaryLines(r.out);  // each one adds up
    for (const std::string& text : c.out)
      EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    EXPECT_NE(r.lastErrLine().find(c.lastErr), std::string::npos) << r.err;
  }
}

// A database converted earlier and then changed by hand: verificar names both tables with what
// they hold and what the conversion would write, and writes nothing.
TEST_F(Cli, VerificarComparesAConvertedDatabaseWithTheLegacyFiles) {
  tools::writeSampleData(excel, 30, 5);
  ASSERT_EQ(run(target() + " tudo").status, 0);
  const Result same = run(target() + " verificar tudo");
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_EQ(same.lastErrLine(),
            "Nenhum problema em 12 exportações, e a base confere com os arquivos; nada foi "
            "gravado.");

  const auto figure = [](const std::string& sql) {
    return std::stoll(testing::rows(Cli::database(), sql)[0][0]);
  };
  const long long clients = figure("select count(*) from CLIENTE");
  const long long notes = figure("select count(*) from NOTA");
  const long long total = figure("select sum(cast(round(TOTAL * 100) as bigint)) from NOTA");
  database().execute("delete from CLIENTE where CADASTRO = (select max(CADASTRO) from CLIENTE)");
  database().execute(
      "update NOTA set TOTAL = TOTAL + 1.25 where NUMERO = (select min(NUMERO) from NOTA) "
      "and SERIE = (select min(SERIE) from NOTA where NUMERO = (select min(NUMERO) from NOTA))");

  const Result r = run(target() + " verificar tudo");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.out.find("  CLIENTE: na base: " + std::to_string(clients - 1) +
                 " linhas · a conversão gravaria: " + std::to_string(clients) + " · diferente\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find("  NOTA: na base: " + std::to_string(notes) + " linhas, soma TOTAL " +
                 centsText(total + 125) + " · a conversão gravaria: " + std::to_string(notes) +
                 ", soma TOTAL " + centsText(total) + " · diferente\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  NOTA.VALOR_ICMS: na base: soma "), std::string::npos);
  EXPECT_EQ(r.lastErrLine(), "2 tabelas diferentes da base em 2 exportações; nada foi gravado.");
  EXPECT_EQ(figure("select count(*) from CLIENTE"), clients - 1);
}

// A database no conversion has filled yet: verificar judges only the files, says why, and is
// clean when they are. Once a table holds rows, the comparison is back, and in the table of
// outcomes a table that differs counts as a problem of its export.
TEST_F(Cli, VerificarOnADatabaseNotConvertedYetJudgesOnlyTheFiles) {
  const testing::TestDatabase fresh;
  const std::string options =
      "--database " + quoted(fresh.path()) + " --excel " + quoted(std::as_const(excel));
  const std::string notConverted = "base ainda não convertida: a comparação fica para depois";
  tools::writeSampleData(excel, 30, 5);
  const Result clean = run(options + " verificar tudo");
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.lastErrLine(),
            "Nenhum problema em 12 exportações; " + notConverted + "; nada foi gravado.");
  EXPECT_EQ(clean.out.find("diferente"), std::string::npos) << clean.out;
  EXPECT_EQ(clean.out.find("igual"), std::string::npos) << clean.out;

  const std::string faulty = folder + "/faulty";
  std::filesystem::create_directories(faulty);
  tools::writeSampleData(faulty, {.rows = 30, .seed = 5, .faults = true});
  std::filesystem::copy_file(faulty + "/CLIENTES.DBF", excel + "/CLIENTES.DBF",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string report = folder + "/relatorio.md";
  const Result files = run(options + " --relatorio " + quoted(report) + " verificar tudo");
  EXPECT_EQ(files.status, 1);
  EXPECT_TRUE(std::regex_match(
      files.lastErrLine(), std::regex("\\d+ problemas? em \\d+ exportaç(ão|ões); " + notConverted +
                                      "; nada foi gravado\\.")))
      << files.err;
  EXPECT_NE(testing::fileText(report).find(notConverted), std::string::npos);
  for (const auto& row : outcomeTable(files.out))
    if (row[0] == "cliente") EXPECT_NE(row[3], "0");

  tools::writeSampleData(excel, 30, 5);
  ASSERT_EQ(run(options + " tudo").status, 0);
  fresh.execute("delete from CLIENTE where CADASTRO = (select max(CADASTRO) from CLIENTE)");
  const Result differs = run(options + " verificar tudo");
  EXPECT_EQ(differs.status, 1);
  EXPECT_EQ(differs.lastErrLine(), "1 tabela diferente da base em 1 exportação; nada foi gravado.");
  const auto table = outcomeTable(differs.out);
  ASSERT_EQ(table.size(), 1 + allExporters().size()) << differs.out;
  EXPECT_EQ(table[0][3], "problemas");
  for (std::size_t i = 1; i < table.size(); ++i)
    EXPECT_EQ(table[i][3], table[i][0] == "cliente" ? "1" : "0") << table[i][0];
}

// A new system's database may tie its tables with foreign keys. `tudo` runs on it again and
// again, its checks and the verdict of `verificar` as without keys; an export alone that would
// leave rows pointing into emptied tables is refused before anything is emptied, with the
// exports to run instead; a failure midway leaves emptied only what the keys made go first.
TEST_F(Cli, ForeignKeysBetweenTheTablesItFillsNeverStopTudo) {
  testing::TestDatabase own;
  const auto ownCount = [&](const std::string& table) {
    return testing::rows(own, "select count(*) from " + table)[0][0];
  };
  const std::string target =
      "--database " + quoted(own.path()) + " --excel " + exporta::quoted(excel);
  for (const char* key :
       {"SUBGRUPO add constraint FK_SUBGRUPO_GRUPO foreign key (GRUPO) references GRUPO",
        "PRODUTO add constraint FK_PRODUTO_GRUPO foreign key (GRUPO) references GRUPO",
        "IT_ENTRADA add constraint FK_IT_ENTRADA_ENTRADA foreign key (NUMERO) references ENTRADA",
        "IT_NOTA add constraint FK_IT_NOTA_NOTA foreign key (SERIE, NUMERO) references NOTA",
        "IT_PAGAR add constraint FK_IT_PAGAR_PAGAR foreign key (DOCUMENTO, FORNECEDOR, NUMERO, "
        "SERIE, SEQ) references PAGAR"})
    own.execute(std::string("alter table ") + key);
  tools::writeSampleData(excel, 30, 3);

  ASSERT_EQ(run(target + " tudo").status, 0);
  const auto first = tableCounts(own);
  ASSERT_NE(first.at("PRODUTO"), "0");
  ASSERT_NE(first.at("IT_NOTA"), "0");
  const Result again = run(target + " tudo");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(tableCounts(own), first);
  EXPECT_NE(again.out.find("\n  esvaziada antes da sua exportação: PRODUTO, que produto preenche "
                           "de novo, ligada a GRUPO pela chave FK_PRODUTO_GRUPO\n"),
            std::string::npos)
      << again.out;
  const Result check = run(target + " verificar tudo");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(tableCounts(own), first);

  const Result alone = run(target + " nf_venda");
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err,
            "Nada foi alterado: antes de começar, 1 problema foi encontrado.\n"
            "  nf_venda: A tabela IT_NOTA tem " +
                first.at("IT_NOTA") +
                " linhas ligadas a NOTA pela chave FK_IT_NOTA_NOTA (campos SERIE e "
                "NUMERO): a base não deixa esvaziar NOTA enquanto elas existirem. "
                "Rode em seu lugar as exportações nf_venda it_nota (ou tudo), que "
                "esvaziam IT_NOTA antes e a preenchem de novo.\n");
  EXPECT_EQ(tableCounts(own), first);

  // Suppliers refused at their third: products, emptied with the groups, wait for their export;
  // the invoices' items, tied to invoices not yet reached, keep their rows.
  own.execute("alter table FORNECEDOR add constraint ATE_DOIS check (CADASTRO < 3)");
  const Result failed = run(target + " tudo");
  EXPECT_EQ(failed.status, 1);
  const auto table = outcomeTable(failed.out);
  ASSERT_GT(table.size(), 4u) << failed.out;
  EXPECT_EQ(table[1], (std::vector<std::string>{"grupo", "feita", first.at("GRUPO"), table[1][3]}));
  EXPECT_EQ(table[2][1], "falhou");
  EXPECT_EQ(table[2][2], ownCount("FORNECEDOR"));
  EXPECT_EQ(table[3], (std::vector<std::string>{"produto", "não rodou", "esvaziada", "-"}));
  EXPECT_EQ(table[4], (std::vector<std::string>{"cliente", "não rodou", "-", "-"}));
  EXPECT_EQ(ownCount("PRODUTO"), "0");
  EXPECT_EQ(ownCount("IT_NOTA"), first.at("IT_NOTA"));
}

// A database the engine opens read-only is found before anything is emptied.
TEST_F(Cli, AReadOnlyDatabaseIsRefusedBeforeAnything) {
  testing::TestDatabase own;
  tools::writeSampleData(excel, 5, 1);
  testing::ChildOptions gfix;
  gfix.argv = {"gfix", "-mode", "read_only", own.path()};
  gfix.outputFile = gfix.errorFile = folder + "/gfix.txt";
  ASSERT_EQ(testing::runToEnd(gfix), 0) << testing::fileText(folder + "/gfix.txt");
  for (const char* command : {"tudo", "verificar tudo"}) {
    SCOPED_TRACE(command);
    const Result r = run("--database " + quoted(own.path()) + " --excel " + exporta::quoted(excel) +
                         " " + command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Nada foi alterado: antes de começar, 1 problema foi encontrado.\n"
              "  A base de dados '" +
                  own.path() +
                  "' está somente para leitura: nenhuma exportação pode gravar nela. "
                  "Libere-a com 'gfix -mode read_write' antes de exportar.\n");
  }
}

// Without --relatorio every command leaves its report in "relatorios" beside the program, one
// file per command even within one second, stamped with who ran what where; --sem-relatorio
// leaves none; a folder that cannot be made is a warning and the export goes on.
TEST_F(Cli, DefaultReportGoesBesideTheProgram) {
  DbfWriter writer({DbfField{"DESCRICAO", 'C', 30, 0}});
  writer.addRecord({"FERRAGENS"});
  writer.save(excel + "/GRUPO.DBF");
  const std::string program = folder + "/programa/exporta-cli";
  std::filesystem::create_directories(folder + "/programa");
  std::filesystem::copy_file(std::string(EXPORTA_BIN_DIR) + "/exporta-cli", program);
  const std::string reports = folder + "/programa/relatorios";
  const auto reportFiles = [&] {
    std::vector<std::string> names;
    if (std::filesystem::is_directory(reports))
      for (const auto& entry : std::filesystem::directory_iterator(reports))
        names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  };

  for (int k = 0; k < 2; ++k) ASSERT_EQ(run(target() + " grupo", program).status, 0);
  const std::vector<std::string> two = reportFiles();
  ASSERT_EQ(two.size(), 2u);
  const std::regex name(R"(.*/\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_grupo(_\d+)?\.md)");
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  for (const std::string& file : two) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(std::regex_match(file, name));
    const std::string md = testing::fileText(file);
    for (const std::string& line :
         {std::string("- Programa: exporta " EXPORTA_VERSION "\n"),
          "- Máquina: " + std::string(host) + "\n",
          "- Banco de dados: `" + database().path() + "`\n",
          "- Pasta dos arquivos: `" + excel + "`\n", std::string("| grupo | 1 | 1 |")})
      EXPECT_NE(md.find(line), std::string::npos) << line << "\n" << md;
    EXPECT_TRUE(
        std::regex_search(md, std::regex(R"(- Data e hora: \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\n)")))
        << md;
    EXPECT_TRUE(std::regex_search(md, std::regex("- Usuário: [^\n]+\n"))) << md;
    // The Brazilian settings, and the locale the command ran in by name.
    EXPECT_NE(md.find("- Configurações regionais: separador decimal ',', datas dd/mm/aaaa\n"),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("- Configuração regional da máquina: C.UTF-8 (não muda números nem "
                      "datas)\n"),
              std::string::npos)
        << md;
  }

  const std::string own = folder + "/proprio.md";
  ASSERT_EQ(run(target() + " --relatorio " + quoted(own) + " grupo", program).status, 0);
  ASSERT_EQ(run("--sem-relatorio " + target() + " grupo", program).status, 0);
  EXPECT_EQ(reportFiles(), two);
  EXPECT_NE(testing::fileText(own).find("- Programa: exporta "), std::string::npos);

  std::filesystem::remove_all(reports);
  std::ofstream(reports) << "um arquivo no lugar da pasta";
  database().execute("delete from GRUPO");
  const Result r = run(target() + " grupo", program);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Aviso: Não foi possível criar a pasta de relatórios '" + reports + "'"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(count("GRUPO"), "1");
}

// exporta-cli as the package installs it, in usr/bin with the package's marker beside: the work
// folder is ~/exporta, made at the first command that uses it; EXPORTA_PASTA names another; a
// command that names every path of its own needs none.
TEST_F(Cli, InstalledProgramWorksInTheUsersFolder) {
  const std::string root = folder + "/raiz";
  std::filesystem::create_directories(root + "/usr/bin");
  std::filesystem::create_directories(root + "/usr/share/exporta");
  const std::string program = root + "/usr/bin/exporta-cli";
  std::filesystem::copy_file(std::string(EXPORTA_BIN_DIR) + "/exporta-cli", program);
  std::ofstream(root + "/usr/share/exporta/instalado-no-sistema") << "marca\n";
  const std::string home = folder + "/casa";
  std::filesystem::create_directories(home);
  const std::string work = home + "/exporta";
  const auto installed = [&](const std::string& environment, const std::string& args) {
    return run(args, program, "C.UTF-8",
               "env -u EXPORTA_PASTA HOME=" + quoted(home) + " " + environment);
  };
  const std::string db = "--database " + quoted(database().path());
  const auto writeGroups = [](const std::string& excelFolder) {
    DbfWriter writer({DbfField{"DESCRICAO", 'C', 30, 0}});
    writer.addRecord({"FERRAGENS"});
    writer.save(excelFolder + "/GRUPO.DBF");
  };

  const Result help = installed("", "--help");
  ASSERT_EQ(help.status, 0) << help.err;
  for (const std::string& line : {"Pasta de trabalho: " + work +
                                      "\n  a pasta do usuário: o programa está instalado no "
                                      "sistema;\n  criada no primeiro uso",
                                  "--database   DADOS.FDB: " + work + "/DADOS.FDB\n",
                                  "--excel      a pasta excel: " + work + "/excel\n",
                                  "pasta relatorios: " + work + "/relatorios\n"})
    EXPECT_NE(help.out.find(line), std::string::npos) << line << "\n" << help.out;
  EXPECT_FALSE(std::filesystem::exists(work)) << "the help made the work folder";

  // The first command makes the folder for the shop's files; without them it stops there.
  const std::string saysFolder = "Pasta de trabalho: " + work +
                                 " (a pasta do usuário: o programa está instalado no sistema)\n";
  const Result first = installed("", db + " grupo");
  EXPECT_EQ(first.status, 1) << first.err;
  EXPECT_EQ(first.err.rfind(saysFolder, 0), 0u) << first.err;
  ASSERT_TRUE(std::filesystem::is_directory(work + "/excel"));

  writeGroups(work + "/excel");
  const Result r = installed("", db + " grupo");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("grupo: 1 lidas, 1 gravadas", 0), 0u) << r.out;
  std::vector<std::string> reports;
  for (const auto& entry : std::filesystem::directory_iterator(work + "/relatorios"))
    reports.push_back(entry.path().string());
  ASSERT_EQ(reports.size(), 2u);  // the failed command's and this one's
  for (const std::string& report : reports)
    EXPECT_NE(testing::fileText(report).find(
                  "- Pasta de trabalho: `" + work +
                  "` (a pasta do usuário: o programa está instalado no sistema)\n"),
              std::string::npos)
        << testing::fileText(report);
  EXPECT_FALSE(std::filesystem::exists(root + "/usr/bin/relatorios"));

  // EXPORTA_PASTA over the installed rule.
  const std::string chosen = folder + "/loja1";
  std::filesystem::create_directories(chosen + "/excel");
  writeGroups(chosen + "/excel");
  const Result other = installed("EXPORTA_PASTA=" + quoted(chosen), db + " grupo");
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.err.rfind("Pasta de trabalho: " + chosen + " (indicada por EXPORTA_PASTA)\n", 0),
            0u)
      << other.err;
  EXPECT_TRUE(std::filesystem::is_directory(chosen + "/relatorios"));

  // A home where ~/exporta cannot be: a command that names every path does not need it; one
  // that takes a default from it stops with the reason.
  const std::string blocked = folder + "/arquivo";
  std::ofstream(blocked) << "não é uma pasta";
  const std::string noHome = "HOME=" + quoted(blocked);
  const Result own =
      installed(noHome, db + " --excel " + quoted(std::as_const(excel)) + " --sem-relatorio grupo");
  EXPECT_EQ(own.status, 1) << own.err;  // excel holds no GRUPO.DBF: the run itself stops
  EXPECT_EQ(own.err.find("Pasta de trabalho"), std::string::npos) << own.err;
  writeGroups(excel);
  EXPECT_EQ(
      installed(noHome, db + " --excel " + quoted(std::as_const(excel)) + " --sem-relatorio grupo")
          .status,
      0);
  const Result needed = installed(noHome, db + " --sem-relatorio grupo");
  EXPECT_EQ(needed.status, 1);
  EXPECT_NE(needed.err.find("Não foi possível criar a pasta de trabalho '" + blocked +
                            "/exporta/excel': "),
            std::string::npos)
      << needed.err;
}

}  // namespace
}  // namespace exporta
