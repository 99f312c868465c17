// exporta-cli on a database named host/port:path, reached through a Firebird server of the
// tests' own (tests/support/private_server.h), started once for this program.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "export/run_frame.h"
#include "tests/support/child_process.h"
#include "tests/support/private_server.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"

namespace exporta {
namespace {

using testing::ChildOptions;
using testing::ChildProcess;
using testing::PrivateServer;
using testing::Rows;
using testing::TestDatabase;

PrivateServer* server = nullptr;
std::string serverStartError;

class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      owned_ = std::make_unique<PrivateServer>();
      owned_->exportCredentials();
      server = owned_.get();
    } catch (const std::exception& e) {
      serverStartError = e.what();
    }
  }
  void TearDown() override {
    server = nullptr;
    owned_.reset();
  }

 private:
  std::unique_ptr<PrivateServer> owned_;
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

struct Result {
  int status = -1;
  std::string out;
  std::string err;
  std::vector<std::string> titles;  // its command line, as others saw it while it ran

  std::string lastErrLine() const {
    std::string e = err;
    while (!e.empty() && e.back() == '\n') e.pop_back();
    const auto nl = e.rfind('\n');
    return nl == std::string::npos ? e : e.substr(nl + 1);
  }
};

using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs exporta-cli and reads its /proc command line while it runs.
Result runCli(const std::string& folder, const std::vector<std::string>& args,
              EnvironmentChanges environment = {}) {
  ChildOptions options;
  // No report: it would pile up beside the program in the build folder.
  options.argv = {std::string(EXPORTA_BIN_DIR) + "/exporta-cli", "--sem-relatorio"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.environment = std::move(environment);
  options.environment.emplace_back("LC_ALL", "C.UTF-8");
  options.outputFile = folder + "/out.txt";
  options.errorFile = folder + "/err.txt";
  Result r;
  ChildProcess cli(options);
  const std::string cmdline = "/proc/" + std::to_string(cli.pid()) + "/cmdline";
  while (cli.running()) {
    std::string title = testing::fileText(cmdline);
    std::replace(title.begin(), title.end(), '\0', ' ');
    if (title.find("exporta-cli") != std::string::npos) r.titles.push_back(title);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.status = cli.wait();
  r.out = testing::fileText(options.outputFile);
  r.err = testing::fileText(options.errorFile);
  return r;
}

// The summary lines without their seconds.
std::vector<std::string> summaries(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    // Everything but the seconds: "..., 0 duplicadas, 0.012 s, 3 com nome não encontrado".
    std::string line = out.substr(start, nl - start);
    const std::size_t secondsAt = line.find(", ", line.find(" duplicadas"));
    line.erase(secondsAt, line.find(" s, ", secondsAt) + 2 - secondsAt);
    lines.push_back(line);
  }
  return lines;
}

// Every table some registered export fills or empties.
std::set<std::string> exportedTables() {
  std::set<std::string> tables;
  for (const Exporter* e : allExporters())
    tables.insert(e->tablesEmptied.begin(), e->tablesEmptied.end());
  return tables;
}

Rows sortedRows(const std::string& database, const std::string& table) {
  Rows r = testing::rows(database, "select * from " + table);
  std::sort(r.begin(), r.end());
  return r;
}

void expectNowhere(const std::string& secret, const Result& r) {
  EXPECT_EQ(r.out.find(secret), std::string::npos) << "stdout";
  EXPECT_EQ(r.err.find(secret), std::string::npos) << "stderr";
  for (const std::string& title : r.titles) EXPECT_EQ(title.find(secret), std::string::npos);
  EXPECT_EQ(server->textWritten().find(secret), std::string::npos) << "server output or log";
}

class ServerCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test fails on a machine whose server does not start: never a skip.
    ASSERT_NE(server, nullptr) << serverStartError;
    database = std::make_unique<TestDatabase>(server->prefix());
    excel = database->folder() + "/excel";
    std::filesystem::create_directories(excel);
  }

  std::unique_ptr<TestDatabase> database;
  std::string excel;
};

// The same shop through the server and through the embedded engine lands the same rows.
TEST_F(ServerCli, TudoThroughTheServerWritesWhatTheEmbeddedEngineWrites) {
  ChildOptions generator;
  generator.argv = {std::string(EXPORTA_BIN_DIR) + "/exporta-sample-data",
                    "--out",
                    excel,
                    "--rows",
                    "300",
                    "--seed",
                    "7"};
  ASSERT_EQ(testing::runToEnd(generator), 0);
  TestDatabase embedded;

  const Result local =
      runCli(embedded.folder(), {"--database", embedded.path(), "--excel", excel, "tudo"});
  const Result remote =
      runCli(database->folder(), {"--database", database->path(), "--excel", excel, "tudo"});
  ASSERT_EQ(local.status, 0) << local.err;
  ASSERT_EQ(remote.status, 0) << remote.err;
  EXPECT_EQ(remote.err.find("não carregado"), std::string::npos) << remote.err;
  EXPECT_EQ(summaries(remote.out), summaries(local.out));
  EXPECT_EQ(summaries(remote.out).size(), allExporters().size()) << remote.out;

  std::size_t total = 0;
  for (const std::string& table : exportedTables()) {
    SCOPED_TRACE(table);
    const Rows written = sortedRows(database->path(), table);
    EXPECT_EQ(written, sortedRows(embedded.path(), table));
    total += written.size();
  }
  EXPECT_GT(total, 0u);
  EXPECT_NE(sortedRows(database->path(), "GRUPO"), Rows{});

  // The password reaches the program through ISC_PASSWORD only.
  EXPECT_FALSE(remote.titles.empty()) << "the run ended before its command line was read";
  expectNowhere(server->password(), remote);
}

TEST_F(ServerCli, ARefusedLoginEndsWithTheServersTextAndShowsNoPassword) {
  tools::DbfWriter writer({tools::DbfField{"DESCRICAO", 'C', 30, 0}});
  writer.addRecord({"FERRAGENS"});
  writer.save(excel + "/GRUPO.DBF");

  const std::string wrong = testing::randomPassword();
  const struct {
    const char* name;
    EnvironmentChanges environment;
  } cases[] = {
      {"wrong password", {{"ISC_PASSWORD", wrong}}},
      {"unknown user", {{"ISC_USER", "U" + testing::randomPassword()}}},
      {"no password", {{"ISC_PASSWORD", std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r =
        runCli(database->folder(), {"--database", database->path(), "--excel", excel, "grupo"},
               c.environment);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.lastErrLine().find("Your user name and password are not defined"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    expectNowhere(wrong, r);
    expectNowhere(server->password(), r);
  }
  EXPECT_EQ(testing::rows(database->path(), "select count(*) from GRUPO"), (Rows{{"0"}}));
}

}  // namespace
}  // namespace exporta
