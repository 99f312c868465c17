#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Every export that exists, in dependency order, on a whole generated shop.
TEST_F(Cli, TudoConvertsAGeneratedShop) {
  tools::writeSampleData(excel, 300, 7);
  const Result r = run(target() + " tudo");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Aviso"), std::string::npos) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> names;
  while (std::getline(lines, line)) names.push_back(line.substr(0, line.find(':')));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "grupo");
  const Rows groups = testing::rows(database(), "select count(*) from GRUPO");
  EXPECT_NE(groups[0][0], "0");
  EXPECT_EQ(groups, testing::rows(database(), "select count(*) from SUBGRUPO"));
}

TEST_F(Cli, UsageErrorsGiveStatusTwo) {
  for (const std::string args : {"", "nada", "--database", "grid", "grid a b"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(run(args).status, 2);
  }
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
  EXPECT_NE(exported.err.find(warning), std::string::npos) << exported.err;
  EXPECT_EQ(exported.out.rfind("grupo: 1 lidas, 1 gravadas", 0), 0u) << exported.out;
}

TEST_F(Cli, AFileThatIsNoTableIsAnErrorNamingIt) {
  std::ofstream(excel + "/LIXO.DBF") << "isto não é uma tabela";
  const Result r = run("grid " + quoted(excel + "/LIXO.DBF"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.lastErrLine().find("LIXO.DBF"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace exporta
