// The technician's guide, run as written: every ```sh block of docs/guia-do-tecnico.md in the
// order the guide gives them, in a home folder of its own whose ~/loja holds a generated shop,
// from a folder that stands for the source tree (its build/ and schema/ are this build's).
// Blocks marked "servidor" run against a Firebird server of the test's own: their server
// name and folder are the only words replaced, and the password is typed on their input.
// The block marked "janela" starts the window, which is closed once it holds its database.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/private_server.h"
#include "tests/support/test_database.h"
#include "tools/generator/sample_data.h"

namespace exporta {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::ChildOptions;
using testing::ChildProcess;

struct Block {
  int line = 0;         // where it starts in the guide
  std::string info;     // the words after the fence's language
  std::string text;     // the commands
  int status = 0;       // "status=N"
  bool server = false;  // "servidor"
  bool window = false;  // "janela"
};

// The fenced blocks of the guide. A command outside them could not be run: an indented code
// block (four blanks after a blank line) or a fence of another language is a failure.
std::vector<Block> shellBlocks(const std::string& guide) {
  std::vector<Block> blocks;
  std::istringstream lines(guide);
  std::string line;
  int number = 0;
  bool previousBlank = true;
  std::optional<Block> open;
  std::size_t indent = 0;
  std::string language;
  const std::regex fence(R"(^( {0,3})```(\S*)(.*)$)");
  while (std::getline(lines, line)) {
    ++number;
    std::smatch m;
    if (!open && language.empty() && std::regex_match(line, m, fence)) {
      indent = m[1].length();
      language = m[2];
      if (language != "sh" && language != "text")
        ADD_FAILURE() << "line " << number << ": a block of language '" << language
                      << "' (sh blocks are run, text blocks are output)";
      if (language == "sh") {
        open = Block{number, m[3], {}, 0, false, false};
        std::istringstream words(m[3].str());
        for (std::string w; words >> w;) {
          if (w == "servidor")
            open->server = true;
          else if (w == "janela")
            open->window = true;
          else if (w.rfind("status=", 0) == 0)
            open->status = std::stoi(w.substr(7));
          else
            ADD_FAILURE() << "line " << number << ": unknown mark '" << w << "'";
        }
      }
      continue;
    }
    if (!language.empty()) {
      if (line.find_first_not_of(' ') != std::string::npos &&
          line.substr(line.find_first_not_of(' ')) == "```") {
        if (open) blocks.push_back(*open);
        open.reset();
        language.clear();
        previousBlank = false;
        continue;
      }
      if (open) open->text += (line.size() >= indent ? line.substr(indent) : line) + "\n";
      continue;
    }
    const bool blank = line.find_first_not_of(' ') == std::string::npos;
    if (!blank && previousBlank && line.rfind("    ", 0) == 0)
      ADD_FAILURE() << "line " << number << ": an indented code block, which no test runs:\n"
                    << line;
    previousBlank = blank;
  }
  EXPECT_TRUE(language.empty()) << "a block is never closed";
  return blocks;
}

// The processes whose program is `exe`.
std::vector<pid_t> processesOf(const fs::path& exe) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ignored;
    if (fs::equivalent(fs::read_symlink(entry.path() / "exe", ignored), exe, ignored))
      found.push_back(std::stoi(name));
  }
  return found;
}

bool holdsOpen(pid_t pid, const fs::path& file) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code ignored;
    if (fs::equivalent(fs::read_symlink(fd.path(), ignored), file, ignored)) return true;
  }
  return false;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

TEST(Guide, EveryCommandRunsAsWritten) {
#ifndef EXPORTA_WINDOW_BIN
  GTEST_SKIP() << "the window is not built: the guide copies it";
#else
  const std::vector<Block> blocks =
      shellBlocks(testing::fileText(EXPORTA_SOURCE_DIR "/docs/guia-do-tecnico.md"));
  ASSERT_FALSE(blocks.empty());

  const fs::path root = testing::makeTempFolder("exporta-guia");
  const fs::path home = root / "home", source = root / "fonte";
  fs::create_directories(home / "loja");
  fs::create_directories(source);
  fs::create_directory_symlink(fs::path(EXPORTA_BIN_DIR).parent_path(), source / "build");
  fs::create_directory_symlink(EXPORTA_SCHEMA_DIR, source / "schema");
  tools::writeSampleData((home / "loja").string(), 40, 2026);

  testing::PrivateServer server;
  const fs::path serverFolder = root / "srv" / "firebird";
  fs::create_directories(serverFolder);
  {
    ChildOptions create;
    create.argv = {EXPORTA_SCHEMA_DIR "/create_database.sh",
                   server.prefix() + ":" + (serverFolder / "DADOS.FDB").string()};
    create.environment = {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", server.password()}};
    create.outputFile = (root / "servidor.out").string();
    create.errorFile = (root / "servidor.err").string();
    ASSERT_EQ(testing::runToEnd(create), 0) << testing::fileText(create.errorFile);
  }

  const std::string path = (home / "exporta").string() + ":" + std::getenv("PATH");
  const auto environment = [&](bool window) {
    std::vector<std::pair<std::string, std::optional<std::string> > > env{
        {"HOME", home.string()},
        {"PATH", path},
        {"ISC_USER", std::nullopt},
        {"ISC_PASSWORD", std::nullopt},
        {"DISPLAY", std::nullopt}};
    if (window) env.push_back({"QT_QPA_PLATFORM", "offscreen"});
    return env;
  };

  int index = 0;
  for (const Block& b : blocks) {
    ++index;
    SCOPED_TRACE("the block at line " + std::to_string(b.line) + " of the guide:\n" + b.text);
    std::string text = b.text;
    if (b.server) {
      ASSERT_NE(text.find("servidor/3050:/srv/firebird/"), std::string::npos);
      text = replaced(text, "servidor/3050", server.prefix());
      text = replaced(text, "/srv/firebird", serverFolder.string());
    }
    ChildOptions options;
    options.argv = {"bash", "-e", "-c", "cd " + source.string() + "\n" + text};
    options.environment = environment(b.window);
    // What the technician types at "read -rs ISC_PASSWORD".
    if (text.find("read -rs ISC_PASSWORD") != std::string::npos)
      options.input = server.password() + "\n";
    options.outputFile = (root / ("bloco" + std::to_string(index) + ".out")).string();
    options.errorFile = (root / ("bloco" + std::to_string(index) + ".err")).string();
    const auto output = [&] {
      return "stdout:\n" + testing::fileText(options.outputFile) + "stderr:\n" +
             testing::fileText(options.errorFile);
    };

    if (!b.window) {
      EXPECT_EQ(testing::runToEnd(options), b.status) << output();
      continue;
    }
    // The window stays until it is closed: once it holds the database beside it, SIGTERM
    // closes it as "Sair" does.
    ChildProcess shell(options);
    const fs::path window = home / "exporta" / "exporta";
    const fs::path database = home / "exporta" / "DADOS.FDB";
    std::optional<pid_t> shown;
    for (const auto deadline = Clock::now() + std::chrono::seconds(120);
         !shown && shell.running() && Clock::now() < deadline;) {
      for (pid_t pid : processesOf(window))
        if (holdsOpen(pid, database)) shown = pid;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(shown) << "the window did not open its database\n" << output();
    kill(*shown, SIGTERM);
    EXPECT_EQ(shell.wait(), 128 + SIGTERM) << output();
  }

  // The shop was converted into the database of the guide's folder, its reports beside it.
  EXPECT_NE(testing::rows((home / "exporta" / "DADOS.FDB").string(),
                          "select count(*) from PRODUTO")[0][0],
            "0");
  EXPECT_TRUE(fs::exists(home / "loja" / "verificacao.md"));
  EXPECT_TRUE(fs::exists(home / "copias" / "DADOS-restaurado.FDB"));
  EXPECT_FALSE(fs::is_empty(home / "exporta" / "relatorios"));

  std::error_code ignored;
  fs::remove_all(root, ignored);
#endif
}

}  // namespace
}  // namespace exporta
