#include "export/run/run_report.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/system_errors/system_error_text.h"
#include "tests/support/test_database.h"

namespace exporta {
namespace {

// The tooltip's text: the summary line, the most frequent names not found (the rest counted),
// the warnings, each with one lead ("Aviso: " for a load's, a run's own "ATENÇÃO: "); or the
// error with its place.
TEST(ResultText, SummaryNamesNotFoundAndWarningsOrTheError) {
  CommandRecord done;
  RunSummary& s = done.summaries.emplace_back();
  s.name = "produto";
  s.rowsRead = 9;
  s.rowsWritten = 8;
  s.rowsSkipped = 1;
  s.rowsUnresolved = 7;
  for (int k = 7; k >= 1; --k)
    s.unresolved.push_back({"fornecedor", "F" + std::to_string(k), k, ""});
  s.loadWarnings = {"memos ausentes"};
  s.runWarnings = {warningText("ALIQ ICMS DIFERENTE", "registro 5")};
  EXPECT_EQ(resultText(done),
            summaryLine(s) +
                "\nNomes não encontrados: fornecedor 'F7' (7 vezes), fornecedor 'F6' (6 vezes), "
                "fornecedor 'F5' (5 vezes), fornecedor 'F4' (4 vezes), fornecedor 'F3' (3 vezes) "
                "e mais 2\nAviso: memos ausentes\nATENÇÃO: ALIQ ICMS DIFERENTE — registro 5");

  CommandRecord failed;
  ErrorPlace place;
  place.file = "ESTOQUE.DBF";
  place.record = 4;
  recordError(failed, RunError("'x' is not a valid integer value", place, {"memos ausentes"}));
  EXPECT_EQ(resultText(failed), "'x' is not a valid integer value.\nOnde: " + placeText(place) +
                                    "\nAviso: memos ausentes");

  CommandRecord stopped;
  RunSummary partial;
  partial.name = "grupo";
  partial.rowsWritten = 3;
  recordError(stopped, RunInterrupted(partial));
  EXPECT_EQ(resultText(stopped),
            "Interrompido: 3 linhas gravadas de grupo; as anteriores ficam "
            "gravadas.");
}

// Each row of the table of outcomes tells what the export's tables hold: the rows surely
// committed (both figures when the last commit got no answer), "não esvaziou" for one that ended
// before emptying them, "esvaziada" for one that never ran but whose tables went ahead of it.
TEST(OutcomeTable, EachRowTellsWhatItsTablesHold) {
  using State = ExportOutcome::State;
  CommandRecord r;
  r.outcomes = {
      {.name = "grupo", .state = State::Done, .rowsWritten = 11, .seconds = 0.5},
      {.name = "produto", .state = State::Failed, .tablesKept = true, .seconds = 0.25},
      {.name = "cliente", .state = State::Interrupted, .rowsWritten = 731, .rowsInDoubt = 1},
      {.name = "it_nota", .emptiedAhead = true},
      {.name = "pagar"},
  };
  r.totalSeconds = 2;
  EXPECT_EQ(outcomeLines(r), (std::vector<std::string>{
                                 "Resumo:",
                                 "  exportação  situação          gravadas  segundos",
                                 "  grupo       feita                   11     0.500",
                                 "  produto     falhou        não esvaziou     0.250",
                                 "  cliente     interrompida    731 ou 732     0.000",
                                 "  it_nota     não rodou        esvaziada         -",
                                 "  pagar       não rodou                -         -",
                                 "Tempo total: 2.000 s",
                             }));
}

// Names from the moment and the command; never one already taken, whoever took it.
TEST(ReportFile, NewNameEachTimeInAFolderMadeWhenMissing) {
  const std::string folder = testing::makeTempFolder("exporta-relatorios") + "/relatorios/novos";
  const std::time_t when = 1765800000;  // one second for all of them
  std::set<std::string> names;
  for (int k = 0; k < 3; ++k) {
    const std::string path = createReportFile(folder, "grupo", when);
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    names.insert(std::filesystem::path(path).filename().string());
  }
  EXPECT_EQ(names.size(), 3u);
  const std::string first = *names.begin();
  EXPECT_EQ(first.substr(first.size() - 9), "_grupo.md") << first;
  EXPECT_TRUE(names.count(first.substr(0, first.size() - 3) + "_2.md"));
  EXPECT_TRUE(names.count(first.substr(0, first.size() - 3) + "_3.md"));

  // A file where the folder should be.
  const std::string blocked = folder + "/arquivo";
  std::ofstream(blocked) << "x";
  try {
    createReportFile(blocked + "/relatorios", "grupo", when);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Não foi possível criar a pasta de relatórios '" + blocked + "/relatorios'", 0),
              0u)
        << e.what();
  }
  std::filesystem::remove_all(std::filesystem::path(folder).parent_path().parent_path());
}

// The stamp states this machine, this user, the settings given and the machine's locale.
TEST(ReportStamp, WhenWhoWhereAndTheSettings) {
  RegionalSettings us = RegionalSettings::brazilian();
  us.decimalSeparator = '.';
  us.dateOrder = RegionalSettings::DateOrder::MonthDayYear;
  us.machineLocale = "en_US.UTF-8";
  const ReportStamp stamp = stampAt(0, us);
  EXPECT_EQ(stamp.regional, us.describe());
  EXPECT_EQ(stamp.machineLocale, "en_US.UTF-8");
  EXPECT_EQ(stamp.version, std::string(programVersion()));
  EXPECT_FALSE(stamp.machine.empty());
  EXPECT_FALSE(stamp.user.empty());
  EXPECT_EQ(stamp.when.size(), std::string("01/01/1970 00:00:00").size()) << stamp.when;

  CommandRecord record;
  record.stamp = stamp;
  const std::string path = testing::makeTempFolder("exporta-relatorio") + "/r.md";
  writeReport(path, record, ReportFile::Named);
  std::ifstream in(path);
  const std::string md((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string& line :
       {"- Data e hora: " + stamp.when, "- Máquina: " + stamp.machine, "- Usuário: " + stamp.user,
        "- Configurações regionais: " + us.describe(),
        std::string("- Configuração regional da máquina: en_US.UTF-8 (não muda números nem "
                    "datas)")})
    EXPECT_NE(md.find(line + "\n"), std::string::npos) << line << "\n" << md;
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Report, ReplacesTheOldOneWholeOrSaysWhyItCannotAndLeavesNoFileBehind) {
  const std::string folder = testing::makeTempFolder("exporta-relatorio");
  std::filesystem::create_directory(folder + "/pasta");
  std::ofstream(folder + "/arquivo") << "x";
  CommandRecord record;
  record.database = "/x/DADOS.FDB";
  record.command = "exporta-cli --relatorio r.md grupo";
  record.commandFolder = folder;
  writeReport(folder + "/r.md", record, ReportFile::Named);  // the earlier one
  record.summaries.push_back({});
  record.summaries.back().name = "grupo";

  writeReport(folder + "/r.md", record, ReportFile::Named);
  EXPECT_EQ(text(folder + "/r.md").rfind("# Exportação\n", 0), 0u);
  EXPECT_NE(text(folder + "/r.md").find("| grupo | "), std::string::npos);

  struct Case {
    std::string path;
    int error;  // the reason given
  };
  const Case cases[] = {
      {folder + "/pasta", EISDIR},
      {folder + "/nada/r.md", ENOENT},
      {folder + "/arquivo/r.md", ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string expected =
        "Não foi possível gravar o relatório '" + c.path + "': " + systemErrorText(c.error) + ".";
    for (const auto& attempt :
         {+[](const std::string&p, const CommandRecord&r) { writeReport(p, r, ReportFile::Named); },
          +[](const std::string&p, const CommandRecord&) { checkReportWritable(p); }}) {
      try {
        attempt(c.path, record);
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), expected);
      }
    }
  }
  checkReportWritable(folder + "/novo.md");
  // Nothing but what was there: no empty report, no temporary file.
  EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"arquivo", "pasta", "r.md"}));
  EXPECT_TRUE(std::filesystem::is_empty(folder + "/pasta"));
  std::filesystem::remove_all(folder);
}

// Where a report named by the user may go: never over the database, the shop's legacy files or
// any file that is not an earlier report of the same command; everything is looked at, nothing
// is touched.
class ReportPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing::makeTempFolder("exporta-lugar");
    excel = folder + "/excel";
    std::filesystem::create_directory(excel);
    std::filesystem::create_directory_symlink(excel, folder + "/atalho");
    for (const char* name : {"ESTOQUE.DBF", "grupo.dbf"})
      std::ofstream(excel + "/" + name) << "dbf";
    std::ofstream(folder + "/D.FDB") << "banco";
    std::ofstream(folder + "/notas.txt") << "anotações";
    std::ofstream(folder + "/vazio.md");
    record.database = folder + "/D.FDB";
    record.excel = excel;
    record.command = "exporta-cli --relatorio meu.md grupo";
    record.commandFolder = folder;
    writeReport(folder + "/meu.md", record, ReportFile::Named);
    CommandRecord other = record;
    other.command = "exporta-cli --relatorio outro.md produto";
    writeReport(folder + "/outro.md", other, ReportFile::Named);
    other = record;
    other.commandFolder = excel;  // the same words, run elsewhere
    writeReport(folder + "/longe.md", other, ReportFile::Named);
    other.command.clear();  // the window's
    writeReport(folder + "/janela.md", other, ReportFile::Named);
    before = contents();
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      if (entry.is_regular_file() && !entry.is_symlink())
        files[entry.path().string()] = text(entry.path().string());
    return files;
  }

  std::string folder, excel;
  CommandRecord record;
  std::map<std::string, std::string> before;
};

std::string refusal(const std::string& path, const std::string& why) {
  return why.empty() ? "" : "Não foi possível gravar o relatório '" + path + "': " + why + ".";
}

TEST_F(ReportPlace, TheDatabaseTheLegacyFilesAndOtherFilesAreRefused) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string database = "é a base de dados de destino";
  const std::string legacy =
      "é uma tabela, um arquivo de memos ou uma planilha da pasta dos arquivos legados";
  const std::string notOurs = "o arquivo já existe e não é um relatório do exporta";
  const std::string another = "o arquivo já existe e é o relatório de outro comando";
  struct Case {
    std::string path;
    std::string database;  // as the command names it; empty: the record's
    std::string why;       // empty: allowed
  };
  const Case cases[] = {
      {folder + "/D.FDB", "", database},
      {folder + "/./excel/../D.FDB", "", database},
      {folder + "/D.FDB", "localhost:" + folder + "/D.FDB", database},
      {folder + "/D.FDB", "127.0.0.1/3050:" + folder + "/D.FDB", database},
      {folder + "/D.FDB", std::string(host) + ":" + folder + "/D.FDB", database},
      // Not there yet, but named as the database: it would be the database.
      {folder + "/NOVO.FDB", folder + "/NOVO.FDB", database},
      // Another machine's server holds no file of this one.
      {folder + "/NOVO.FDB", "outra-maquina:" + folder + "/NOVO.FDB", ""},
      {excel + "/ESTOQUE.DBF", "", legacy},
      {excel + "/estoque.dbt", "", legacy},  // a memo file that is not there yet
      {excel + "/CLIENTES.FPT", "", legacy},
      {excel + "/vendas.XLSX", "", legacy},
      {folder + "/atalho/GRUPO.DBF", "", legacy},
      {excel + "/relatorio.md", "", ""},
      {folder + "/notas.txt", "", notOurs},
      {folder + "/vazio.md", "", notOurs},
      {excel, "", ""},                    // a folder: the write says why
      {folder + "/atalho", "", notOurs},  // a link, whatever it leads to
      {folder + "/outro.md", "", another},
      {folder + "/longe.md", "", another},
      {folder + "/janela.md", "", another},
      {folder + "/meu.md", "", ""},
      {folder + "/novo.md", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " / " + c.database);
    CommandRecord r = record;
    if (!c.database.empty()) r.database = c.database;
    std::string got;
    try {
      checkReportPlace(c.path, r);
    } catch (const std::runtime_error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, refusal(c.path, c.why));
  }
  EXPECT_EQ(contents(), before);
}

// The write holds to the same rules, also for a file that came after the checks: it replaces
// nothing but the command's own report, or the file made for it.
TEST_F(ReportPlace, TheWriteReplacesOnlyWhatIsTheCommandsOwn) {
  record.summaries.push_back({});
  record.summaries.back().name = "grupo";
  for (const std::string& path : {folder + "/D.FDB", excel + "/ESTOQUE.DBF", folder + "/notas.txt",
                                  folder + "/outro.md", excel + "/grupo.DBT"}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(writeReport(path, record, ReportFile::Named), std::runtime_error);
  }
  const std::string late = folder + "/tarde.md";
  checkReportPlace(late, record);
  std::ofstream(late) << "chegou depois";
  try {
    writeReport(late, record, ReportFile::Named);
    ADD_FAILURE() << "replaced";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              refusal(late, "o arquivo já existe e não é um relatório do exporta"));
  }
  before[late] = "chegou depois";
  EXPECT_EQ(contents(), before);

  writeReport(folder + "/meu.md", record, ReportFile::Named);
  EXPECT_NE(text(folder + "/meu.md").find("| grupo | "), std::string::npos);
  writeReport(folder + "/novo.md", record, ReportFile::Named);
  EXPECT_NE(text(folder + "/novo.md")
                .find("- Comando: `" + record.command + "`, na pasta `" + folder + "`\n"),
            std::string::npos);
  const std::string made = createReportFile(folder + "/relatorios", "grupo", 1765800000);
  writeReport(made, record, ReportFile::Created);
  EXPECT_NE(text(made).find("| grupo | "), std::string::npos);
}

}  // namespace
}  // namespace exporta
