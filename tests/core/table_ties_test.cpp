// The target database's own foreign keys: rows that would refuse an emptying are found before
// anything is emptied, and tables the command fills are emptied children first.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/exporters.h"
#include "export/run/run_checks.h"
#include "export/run/run_frame.h"
#include "export/run/table_ties.h"
#include "tests/support/recording_ui.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"

namespace exporta {
namespace {

using testing::RecordingUi;
using testing::Rows;
using testing::TestDatabase;

std::vector<const Exporter*> exports(const std::vector<std::string>& names) {
  std::vector<const Exporter*> list;
  for (const std::string& name : names) list.push_back(findExporter(name));
  return list;
}

// A database of its own: keys come and go here.
class TiedTables : public ::testing::Test {
 protected:
  void SetUp() override {
    own = std::make_unique<TestDatabase>();
    excel = own->folder() + "/excel";
    std::filesystem::create_directories(excel);
  }

  // The keys a new system may well have between the tables this program fills.
  void tieFilledTables() {
    own->execute(
        "alter table SUBGRUPO add constraint FK_SUBGRUPO_GRUPO foreign key (GRUPO) "
        "references GRUPO (CADASTRO)");
    own->execute(
        "alter table PRODUTO add constraint FK_PRODUTO_GRUPO foreign key (GRUPO) "
        "references GRUPO (CADASTRO)");
    own->execute(
        "alter table IT_NOTA add constraint FK_IT_NOTA_NOTA foreign key (SERIE, NUMERO) "
        "references NOTA (SERIE, NUMERO)");
    own->execute(
        "alter table IT_PAGAR add constraint FK_IT_PAGAR_PAGAR foreign key (DOCUMENTO, "
        "FORNECEDOR, NUMERO, SERIE, SEQ) references PAGAR (DOCUMENTO, FORNECEDOR, NUMERO, "
        "SERIE, SEQ)");
  }

  std::vector<EmptyingStep> plan(const std::vector<const Exporter*>& command) {
    TargetDatabase db(regional, own->path());
    return planEmptying(db, command, allExporters());
  }

  const RegionalSettings regional = RegionalSettings::brazilian();
  std::unique_ptr<TestDatabase> own;
  std::string excel;
};

// Children before the tables they point into; a table a later export fills goes with the
// export whose table it points into, and only then; without keys, each export's own order.
TEST_F(TiedTables, TheCommandEmptiesChildrenFirstAndATableOnlyWhenItMust) {
  const auto untied = plan(allExporters());
  ASSERT_EQ(untied.size(), allExporters().size());
  for (std::size_t i = 0; i < untied.size(); ++i) {
    EXPECT_EQ(untied[i].tables, allExporters()[i]->tablesEmptied) << allExporters()[i]->name;
    EXPECT_TRUE(untied[i].ahead.empty());
    EXPECT_TRUE(untied[i].problems.empty());
  }

  tieFilledTables();
  const auto tudo = plan(allExporters());
  const auto step = [&](const std::string& name) -> const EmptyingStep& {
    for (std::size_t i = 0; i < allExporters().size(); ++i)
      if (allExporters()[i]->name == name) return tudo[i];
    throw std::logic_error(name);
  };
  struct Case {
    std::string exporter;
    std::vector<std::string> tables;
    std::vector<std::string> ahead;  // "table by key, filled by"
  };
  const Case cases[] = {
      {"grupo", {"subgrupo", "produto", "grupo"}, {"produto FK_PRODUTO_GRUPO produto"}},
      {"produto", {"produto"}, {}},
      {"entrada", {"entrada"}, {}},
      {"nf_venda", {"it_nota", "nota"}, {"it_nota FK_IT_NOTA_NOTA it_nota"}},
      {"it_nota", {"it_nota"}, {}},
      {"pagar", {"it_pagar", "pagar"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exporter);
    const EmptyingStep& s = step(c.exporter);
    EXPECT_EQ(s.tables, c.tables);
    std::vector<std::string> ahead;
    for (const auto& a : s.ahead) ahead.push_back(a.table + " " + a.key + " " + a.filledBy);
    EXPECT_EQ(ahead, c.ahead);
    EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  }
  EXPECT_EQ(aheadText(step("grupo").ahead[0]),
            "PRODUTO, que produto preenche de novo, ligada a GRUPO pela chave FK_PRODUTO_GRUPO");

  // Alone, an export whose table points into no table it empties empties as before.
  EXPECT_EQ(plan(exports({"grupo"}))[0].tables, (std::vector<std::string>{"subgrupo", "grupo"}));

  // Filled before the table it points into is emptied: that would undo the first export.
  const auto reversed = plan(exports({"produto", "grupo"}));
  EXPECT_TRUE(reversed[0].problems.empty());
  ASSERT_EQ(reversed[1].problems.size(), 1u);
  EXPECT_EQ(reversed[1].problems[0],
            "A chave FK_PRODUTO_GRUPO liga PRODUTO a GRUPO, mas a exportação produto preenche "
            "PRODUTO antes de grupo esvaziar GRUPO: rode grupo antes de produto.");
}

// Rows of a table the command leaves that point into a table it empties stop it before
// anything is emptied, each key with its table and the rows that point (a NULL points
// nowhere); the names come from the system tables and may hold anything.
TEST_F(TiedTables, RowsPointingFromATableTheCommandLeavesAreFoundAndTold) {
  tieFilledTables();
  own->execute("insert into GRUPO (CADASTRO, DESCRICAO) values (1, 'FERRAGENS')");
  own->execute("insert into PRODUTO (CADASTRO, GRUPO) values (10, 1)");
  own->execute("insert into PRODUTO (CADASTRO, GRUPO) values (11, null)");
  own->execute(
      "create table \"Estoque \"\"filial\"\"\" (\"Produto\" integer, constraint \"FK estoque\" "
      "foreign key (\"Produto\") references PRODUTO (CADASTRO) on delete cascade)");
  for (const char* value : {"10", "10", "null"})
    own->execute(std::string("insert into \"Estoque \"\"filial\"\"\" values (") + value + ")");

  const std::string pointsFromProducts =
      "A tabela PRODUTO tem 1 linha ligada a GRUPO pela chave FK_PRODUTO_GRUPO (campo GRUPO): "
      "a base não deixa esvaziar GRUPO enquanto ela existir. Rode em seu lugar as exportações "
      "grupo produto (ou tudo), que esvaziam PRODUTO antes e a preenchem de novo.";
  const std::string pointsFromStock =
      "A tabela Estoque \"filial\" tem 2 linhas ligadas a PRODUTO pela chave FK estoque (campo "
      "Produto): esvaziar PRODUTO as apagaria junto. Esta conversão não preenche Estoque "
      "\"filial\": essas linhas precisam sair de lá antes, pelo sistema novo.";
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> problems;  // "export: sentence", as listed before a run
  };
  const Case cases[] = {
      {{"grupo"}, {"grupo: " + pointsFromProducts}},
      {{"produto"}, {"produto: " + pointsFromStock}},
      // Told once, for the first export it stops; the tables tied to each other are no problem.
      {{"grupo", "produto"}, {"grupo: " + pointsFromStock}},
      {{"fornecedor"}, {}},
  };
  RecordingUi ui;
  Grid grid;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.front());
    TargetDatabase db(regional, own->path());
    RunEnvironment env{db, grid, regional, ui, excel};
    env.everyExport = &allExporters();
    EXPECT_EQ(tieProblems(exports(c.command), env), c.problems);
  }

  // The window's button: refused before its progress window, with every table as it was.
  tools::DbfWriter groups({tools::DbfField{"DESCRICAO", 'C', 30, 0}});
  groups.addRecord({"TINTAS"});
  groups.save(excel + "/GRUPO.DBF");
  TargetDatabase db(regional, own->path());
  RunEnvironment env{db, grid, regional, ui, excel};
  env.everyExport = &allExporters();
  try {
    runExport(*findExporter("grupo"), env);
    ADD_FAILURE() << "not refused";
  } catch (const RunFailed& e) {
    EXPECT_EQ(std::string(e.what()), pointsFromProducts);
    EXPECT_TRUE(e.place().file.empty());
    EXPECT_FALSE(e.summary().emptied);
  }
  EXPECT_TRUE(ui.windows.empty());
  db.closeSequence();
  EXPECT_EQ(testing::rows(*own, "select CADASTRO, DESCRICAO from GRUPO"),
            (Rows{{"1", "FERRAGENS"}}));
}

}  // namespace
}  // namespace exporta
