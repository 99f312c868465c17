#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "export/convert.h"
#include "export/text_helpers.h"
#include "platform/regional/regional_settings.h"
#include "source/grid.h"
#include "source/loader.h"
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

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

class Cli : public DatabaseSuite {
 protected:
  void SetUp() override {
    folder =
        database().folder() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    excel = folder + "/excel";
    std::filesystem::create_directories(excel);
  }

  Result run(const std::string& args) {
    const std::string out = folder + "/out.txt", err = folder + "/err.txt";
    const std::string command = "LC_ALL=C.UTF-8 " +
                                quoted(std::string(EXPORTA_BIN_DIR) + "/exporta-cli") + " " + args +
                                " >" + quoted(out) + " 2>" + quoted(err) + " </dev/null";
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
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

// Every export that exists, in dependency order, on a whole generated shop.
TEST_F(Cli, TudoConvertsAGeneratedShop) {
  tools::writeSampleData(excel, 300, 7);
  const Result r = run(target() + " tudo");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("não carregado"), std::string::npos) << r.err;
  // The default data has no ICMS code that asks for the warning.
  EXPECT_EQ(r.err.find("ALIQ ICMS DIFERENTE"), std::string::npos) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> summaries;
  while (std::getline(lines, line)) summaries.push_back(line);
  ASSERT_GE(summaries.size(), std::size(kRegisters));
  for (std::size_t i = 0; i < std::size(kRegisters); ++i) {
    const Register& reg = kRegisters[i];
    SCOPED_TRACE(reg.exporter);
    const std::string written = keyedRows(excel + "/" + reg.file);
    EXPECT_NE(written, "0");
    EXPECT_EQ(count(reg.table), written);
    const std::string summary = summaries[i];
    EXPECT_EQ(summary.rfind(std::string(reg.exporter) + ": ", 0), 0u) << summary;
    EXPECT_NE(summary.find(" " + written + " gravadas"), std::string::npos) << summary;
  }
  EXPECT_EQ(count("SUBGRUPO"), count("GRUPO"));
  // Products found their groups, suppliers and classifications, written or shipped before them.
  const Rows found = testing::rows(
      database(), "select count(GRUPO), count(FORNECEDOR), count(CODIGO_NCM) from PRODUTO");
  for (const std::string& n : found[0]) EXPECT_NE(n, "0");

  std::vector<std::string> names;
  for (const auto& s : summaries) names.push_back(s.substr(0, s.find(':')));
  // The documents come after the registers, in this order.
  const char* const documents[] = {"cf", "it_fiscal", "entrada", "it_compra"};
  auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name); };
  for (std::size_t i = 0; i < std::size(documents); ++i) {
    ASSERT_NE(at(documents[i]), names.end()) << documents[i];
    if (i > 0) {
      EXPECT_LT(at(documents[i - 1]), at(documents[i]));
    }
  }

  // Row counts against the generated files, read on their own.
  const RegionalSettings regional = RegionalSettings::brazilian();
  auto countRows = [&](const char* file, const std::function<bool(const Grid&, int)>& taken) {
    Grid grid;
    carregar_dados_grid(grid, excel + "/" + file, regional);
    int n = 0;
    for (int row = 1; row < grid.rowCount(); ++row) n += taken(grid, row) ? 1 : 0;
    return std::to_string(n);
  };
  auto filled = [](const Grid& g, int col, int row) {
    return g.cell(col, row).find_first_not_of(" ") != std::string_view::npos;
  };
  std::set<std::pair<std::string, std::string>> coupons;
  countRows("formpgto.DBF", [&](const Grid& g, int row) {
    if (upperAscii(g.cell(4, row)) == "DINHEIRO" && filled(g, 3, row))
      coupons.emplace(g.cell(0, row).substr(6, 4), g.cell(3, row));
    return false;
  });
  EXPECT_EQ(testing::rows(database(), "select count(*) from FISCAL"),
            (Rows{{std::to_string(coupons.size())}}));
  EXPECT_EQ(testing::rows(database(), "select count(*) from IT_FISCAL"),
            (Rows{{countRows("pafregr5.DBF", [](const Grid& g, int row) {
              return upperAscii(g.cell(17, row)) == "N";
            })}}));
  EXPECT_EQ(testing::rows(database(), "select count(*) from ENTRADA"),
            (Rows{{countRows("compras.DBF",
                             [&](const Grid& g, int row) { return filled(g, 4, row); })}}));
  EXPECT_EQ(testing::rows(database(), "select count(*) from IT_ENTRADA"),
            (Rows{{countRows("itens002.DBF", [&](const Grid& g, int row) {
              return filled(g, 0, row) && filled(g, 2, row);
            })}}));
  // Every coupon item and purchase item stands under a key of its own.
  EXPECT_EQ(testing::rows(database(),
                          "select count(*) from IT_FISCAL i where not exists (select 1 from "
                          "IT_FISCAL j where j.SERIE = i.SERIE and j.NUMERO = i.NUMERO and "
                          "j.SEQ = 1)"),
            (Rows{{"0"}}));
}

TEST_F(Cli, TheIcmsWarningGoesToStderrOncePerProductAndTheRunGoesOn) {
  tools::writeSampleData(excel, {.rows = 300, .seed = 7, .oddIcmsCodes = true});
  const Result r = run(target() + " grupo fornecedor produto");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.err);
  std::string line;
  int warnings = 0;
  while (std::getline(lines, line)) warnings += line == "ATENÇÃO: ALIQ ICMS DIFERENTE";
  EXPECT_EQ(warnings, 2) << r.err;
  EXPECT_EQ(count("PRODUTO"), keyedRows(excel + "/ESTOQUE.DBF"));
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
  // The run ended there: only the exports before it summed up.
  EXPECT_EQ(products.out.find("produto:"), std::string::npos) << products.out;
  EXPECT_NE(products.out.find("fornecedor:"), std::string::npos) << products.out;
  EXPECT_EQ(products.out.find("cliente:"), std::string::npos) << products.out;

  const Result clients = run(target() + " cliente");
  EXPECT_EQ(clients.status, 1);
  EXPECT_EQ(clients.lastErrLine(), "'31/02/1980' is not a valid date and time.") << clients.err;
  EXPECT_EQ(count("CLIENTE"), keyedRows(excel + "/CLIENTES.DBF", [](const Grid& g, int row) {
              return g.cell(29, row) == "31/02/1980";
            }));
}

TEST_F(Cli, UsageErrorsGiveStatusTwo) {
  for (const std::string args : {"", "nada", "--database", "grid", "grid a b", "--lote grupo",
                                 "--lote 0 grupo", "--lote -3 grupo", "--lote 10x grupo"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(run(args).status, 2);
  }
}

TEST_F(Cli, GridPrintsEveryCellEscaped) {
  DbfWriter writer(
      {DbfField{"NOME", 'C', 20, 0}, DbfField{"VALOR", 'N', 8, 2}, DbfField{"OBS", 'M', 10, 0}});
  writer.addRecord({"  Zé", "12.50", "a\tb\\c\nd"});
  writer.addRecord({"", "", ""});
  writer.save(excel + "/T.DBF");

  const Result r = run("grid " + quoted(excel + "/T.DBF"));
  ASSERT_EQ(r.status, 0) << r.err;
  // A machine without a locale writes numbers the Brazilian way.
  EXPECT_EQ(r.out, "NOME\tVALOR\tOBS\n  Zé\t12,5\ta\\tb\\\\c\\nd\n\t\t\n");
}

TEST_F(Cli, AFileThatIsNoTableIsAnErrorNamingIt) {
  std::ofstream(excel + "/LIXO.DBF") << "isto não é uma tabela";
  const Result r = run("grid " + quoted(excel + "/LIXO.DBF"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.lastErrLine().find("LIXO.DBF"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace exporta
