#include "export/run/run_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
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
  writeReport(path, record);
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
  std::ofstream(folder + "/r.md") << "o relatório anterior";
  CommandRecord record;
  record.database = "/x/DADOS.FDB";
  record.summaries.push_back({});
  record.summaries.back().name = "grupo";

  writeReport(folder + "/r.md", record);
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
         {+[](const std::string&p, const CommandRecord&r) { writeReport(p, r); },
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

}  // namespace
}  // namespace exporta
