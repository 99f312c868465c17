// The report appears whole or not at all, and a place it cannot be written says why.
#include "export/run_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system_errors/system_error_text.h"
#include "tests/support/test_database.h"

namespace exporta {
namespace {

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
