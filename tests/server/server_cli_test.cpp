// exporta-cli on a database named host/port:path, reached through a Firebird server of the
// tests' own (tests/support/private_server.h), started once for this program.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "export/exporters.h"
#include "export/run/run_frame.h"
#include "platform/regional/regional_settings.h"
#include "source/grid.h"
#include "tests/support/child_process.h"
#include "tests/support/private_server.h"
#include "tests/support/recording_ui.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"
#include "tools/generator/sample_data.h"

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

// The summary lines without their seconds; the details under them and the table of outcomes
// after them are left out.
std::vector<std::string> summaries(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
    // Everything but the seconds: "..., 0 duplicadas, 0.012 s, 3 com nome não encontrado".
    std::string line = out.substr(start, nl - start);
    if (line == "Resumo:") break;
    if (line.rfind("  ", 0) == 0) continue;  // the details under a summary line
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
    // Beside the server's text, after it: what it means and where to set the login.
    EXPECT_NE(r.lastErrLine().find(". O servidor recusou o usuário e a senha: defina ISC_USER"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");
    expectNowhere(wrong, r);
    expectNowhere(server->password(), r);
  }
  EXPECT_EQ(testing::rows(database->path(), "select count(*) from GRUPO"), (Rows{{"0"}}));
}

// Through a server too, a closed output pipe stops the run as a signal does: the client
// library's own handling of broken connections leaves the program's SIGPIPE alone.
TEST_F(ServerCli, AClosedOutputPipeStopsTheRunLikeASignal) {
  ChildOptions generator;
  generator.argv = {std::string(EXPORTA_BIN_DIR) + "/exporta-sample-data", "--out", excel, "--rows",
                    "30"};
  ASSERT_EQ(testing::runToEnd(generator), 0);
  const std::string folder = database->folder();
  const auto quoted = [](const std::string& s) { return "'" + s + "'"; };
  const std::string pipeline =
      "LC_ALL=C.UTF-8 " + quoted(std::string(EXPORTA_BIN_DIR) + "/exporta-cli") +
      " --sem-relatorio --database " + quoted(database->path()) + " --excel " + quoted(excel) +
      " tudo 2>" + quoted(folder + "/err.txt") + " | head -2 >" + quoted(folder + "/out.txt") +
      "; echo ${PIPESTATUS[0]} >" + quoted(folder + "/status.txt");
  std::ofstream(folder + "/pipe.sh") << pipeline << "\n";
  ASSERT_EQ(std::system(("bash " + quoted(folder + "/pipe.sh")).c_str()), 0);
  EXPECT_EQ(testing::fileText(folder + "/status.txt"), "141\n");
  Result r;
  r.err = testing::fileText(folder + "/err.txt");
  EXPECT_EQ(r.lastErrLine().rfind("Interrompido", 0), 0u) << r.err;
  EXPECT_EQ(testing::rows(database->path(), "select count(*) from PAGAR"), (Rows{{"0"}}));
}

// Two runs on one database: the second is refused before it touches anything, with the
// first one's process named; the first goes on undisturbed.

using Clock = std::chrono::steady_clock;

// A shop whose clients take a while to convert, so that a second run comes while the first is
// under way.
constexpr int kLongShop = 2000;

// exporta-cli started in the background, its output in files of the folder and no report
// beside the program, where a shop's reports go.
struct Background {
  Background(const std::string& folder, const std::vector<std::string>& args)
      : out(folder + "/bg_out.txt"), err(folder + "/bg_err.txt") {
    ChildOptions options;
    options.argv = {std::string(EXPORTA_BIN_DIR) + "/exporta-cli", "--sem-relatorio"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.environment = {{"LC_ALL", "C.UTF-8"}};
    options.outputFile = out;
    options.errorFile = err;
    process = std::make_unique<ChildProcess>(options);
  }
  std::string out, err;
  std::unique_ptr<ChildProcess> process;
};

// Rows written by the export, from its summary line; -1 without one.
int written(const std::string& out, const std::string& exporter) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(exporter + ": \\d+ lidas, (\\d+) gravadas"))) return -1;
  return std::stoi(m[1]);
}

int count(const std::string& database, const std::string& table) {
  return std::stoi(testing::rows(database, "select count(*) from " + table)[0][0]);
}

// Waits until the run has committed some rows of the table (and so has emptied it).
void waitForRows(const std::string& database, const std::string& table, ChildProcess& run) {
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (count(database, table) == 0) {
    ASSERT_TRUE(run.running()) << "the run ended before it wrote a row";
    ASSERT_LT(Clock::now(), deadline) << "no row written in time";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A process stopped (SIGSTOP) for a while: its connection and what it holds stay as they are.
class Paused {
 public:
  explicit Paused(pid_t pid) : pid_(pid) { EXPECT_EQ(kill(pid_, SIGSTOP), 0); }
  ~Paused() { resume(); }
  void resume() const {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }
  Paused(const Paused&) = delete;
  Paused& operator=(const Paused&) = delete;

 private:
  pid_t pid_;
};

class OneRunAtATime : public ServerCli {
 protected:
  void SetUp() override {
    ServerCli::SetUp();
    tools::writeSampleData(excel, kLongShop, 3);
    other = database->folder() + "/other";
    std::filesystem::create_directories(other);
    tools::writeSampleData(other, 80, 4);
  }
  std::string other;  // another shop's files
};

TEST_F(OneRunAtATime, ASecondCliIsRefusedAndTheFirstWritesAllItsRows) {
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "--lote 1000" : "row by row");
    std::vector<std::string> first = {"--database", database->path(), "--excel", excel};
    if (batched) first.insert(first.end(), {"--lote", "1000"});
    first.push_back("tudo");
    database->execute("delete from CLIENTE");  // its first rows tell that the run is under way
    Background a(database->folder(), first);
    waitForRows(database->path(), "CLIENTE", *a.process);
    // Held still in the middle of its `tudo`, whatever the speed of the machine.
    const Paused paused(a.process->pid());

    // Whatever the second wants, an export, a check or a `tudo`: refused before it empties.
    for (const std::string command : {"produto", "verificar cliente", "tudo"}) {
      SCOPED_TRACE(command);
      std::vector<std::string> args = {"--database", database->path(), "--excel", other};
      if (command == "verificar cliente")
        args.insert(args.end(), {"verificar", "cliente"});
      else
        args.push_back(command);
      const Result b = runCli(database->folder(), args);
      EXPECT_EQ(b.status, 1) << b.err;
      EXPECT_NE(b.lastErrLine().find("Outra conversão está usando a base de dados"),
                std::string::npos)
          << b.err;
      EXPECT_NE(b.lastErrLine().find("PID " + std::to_string(a.process->pid())), std::string::npos)
          << b.err;
      EXPECT_EQ(b.out, "");
    }

    paused.resume();
    EXPECT_EQ(a.process->wait(), 0) << testing::fileText(a.err);
    const std::string out = testing::fileText(a.out);
    EXPECT_EQ(summaries(out).size(), allExporters().size()) << out;
    // The registers hold what the first run wrote of them, nothing of the other shop's.
    for (const std::string name : {"fornecedor", "produto", "cliente", "transportadora"}) {
      SCOPED_TRACE(name);
      EXPECT_GT(written(out, name), 0) << out;
      EXPECT_EQ(count(database->path(), name), written(out, name));
    }
  }
}

// The window's way: one TargetDatabase for the program's life, runExport per button.
class WindowAndCli : public OneRunAtATime {
 protected:
  const RegionalSettings regional = RegionalSettings::brazilian();
  Grid grid;
  testing::RecordingUi ui;
};

// A front end that, at the run's first progress step, runs exporta-cli to its end.
class CliAtFirstStep : public Ui {
 public:
  explicit CliAtFirstStep(std::function<void()> atStep) : atStep_(std::move(atStep)) {}
  std::unique_ptr<ProgressView> beginProgress(std::string_view, int) override {
    return std::make_unique<View>(*this);
  }
  void warning(std::string_view) override {}

 private:
  class View : public ProgressView {
   public:
    explicit View(CliAtFirstStep& ui) : ui_(ui) {}
    void step(int, std::string_view) override {
      if (ui_.atStep_) std::exchange(ui_.atStep_, nullptr)();
    }
    void finish() override {}

   private:
    CliAtFirstStep& ui_;
  };
  std::function<void()> atStep_;
};

TEST_F(WindowAndCli, ACliDuringTheWindowsRunIsRefusedAndAnIdleWindowBlocksNothing) {
  TargetDatabase window(regional, database->path());
  window.ensureConnected();  // as the window connects at its start

  Result during;
  CliAtFirstStep front([&] {
    during =
        runCli(database->folder(), {"--database", database->path(), "--excel", other, "cliente"});
  });
  RunEnvironment env{window, grid, regional, front, excel};
  const RunSummary s = runExport(*findExporter("cliente"), env);
  EXPECT_EQ(during.status, 1) << during.err;
  EXPECT_NE(during.lastErrLine().find("Outra conversão está usando a base de dados"),
            std::string::npos)
      << during.err;
  EXPECT_NE(during.lastErrLine().find("PID " + std::to_string(getpid())), std::string::npos)
      << during.err;
  EXPECT_EQ(s.rowsRead, kLongShop);
  EXPECT_GT(s.rowsWritten, kLongShop / 2);
  EXPECT_EQ(count(database->path(), "CLIENTE"), s.rowsWritten);

  // Between its runs the window, still connected, holds nothing.
  ASSERT_TRUE(window.isConnected());
  const Result after =
      runCli(database->folder(), {"--database", database->path(), "--excel", other, "cliente"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(count(database->path(), "CLIENTE"), written(after.out, "cliente"));
}

TEST_F(WindowAndCli, TheWindowsRunDuringACliIsRefusedBeforeItEmptiesAnything) {
  // Clients enough that the CLI is still under way once its first rows are seen.
  tools::writeSampleData(excel, 20000, 3);
  TargetDatabase window(regional, database->path());
  window.ensureConnected();
  Background cli(database->folder(), {"--database", database->path(), "--excel", excel, "cliente"});
  waitForRows(database->path(), "CLIENTE", *cli.process);
  const Paused paused(cli.process->pid());

  RunEnvironment env{window, grid, regional, ui, other};
  try {
    runExport(*findExporter("cliente"), env);
    ADD_FAILURE() << "the window's run was not refused";
  } catch (const DatabaseInUse& e) {
    EXPECT_NE(std::string(e.what()).find("Outra conversão está usando a base de dados"),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("PID " + std::to_string(cli.process->pid())),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(ui.windows.empty()) << "refused before its progress window";
  paused.resume();
  EXPECT_EQ(cli.process->wait(), 0) << testing::fileText(cli.err);
  EXPECT_EQ(count(database->path(), "CLIENTE"), written(testing::fileText(cli.out), "cliente"));

  // The refusal left the window as it was: its next run, alone, goes through.
  const RunSummary alone = runExport(*findExporter("cliente"), env);
  EXPECT_EQ(alone.rowsRead, 80);
  EXPECT_EQ(count(database->path(), "CLIENTE"), alone.rowsWritten);
}

TEST_F(OneRunAtATime, ARunKilledMidwayLeavesTheDatabaseFree) {
  Background a(database->folder(), {"--database", database->path(), "--excel", excel, "cliente"});
  waitForRows(database->path(), "CLIENTE", *a.process);
  kill(a.process->pid(), SIGKILL);
  a.process->wait();

  const Result b =
      runCli(database->folder(), {"--database", database->path(), "--excel", other, "cliente"});
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(count(database->path(), "CLIENTE"), written(b.out, "cliente"));
}

// A server that stops answering while the CLI connects: one SIGINT ends the command as a stop
// before its first export, whether the server answers again before the connection is given up,
// after, or never; the client library never shuts anything down and the database is as it was.
TEST_F(OneRunAtATime, AStopWhileItConnectsToAServerThatStoppedAnsweringEndsIt) {
  database->execute("insert into GRUPO (CADASTRO, DESCRICAO) values (1, 'FICA')");
  for (const int answersAfter : {1, 5, -1}) {
    SCOPED_TRACE(answersAfter < 0 ? "never answers" : std::to_string(answersAfter) + " s");
    std::optional<Paused> stalled;
    stalled.emplace(server->pid());
    Background a(database->folder(),
                 {"--sem-relatorio", "--database", database->path(), "--excel", excel, "tudo"});
    const auto started = Clock::now();
    while (!testing::holdsSignal(a.process->pid(), SIGINT) &&
           Clock::now() < started + std::chrono::seconds(60))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::seconds(2));  // it waits on the server by now
    ASSERT_TRUE(a.process->running()) << testing::fileText(a.err);
    kill(a.process->pid(), SIGINT);
    const auto signalled = Clock::now();
    if (answersAfter > 0) {
      std::this_thread::sleep_for(std::chrono::seconds(answersAfter));
      stalled.reset();
    }
    while (a.process->running() && Clock::now() < signalled + std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool ended = !a.process->running();
    stalled.reset();
    ASSERT_TRUE(ended) << "still running 30 s after SIGINT";
    EXPECT_EQ(a.process->wait(), 128 + SIGINT);
    Result r;
    r.err = testing::fileText(a.err);
    EXPECT_EQ(r.lastErrLine(),
              "Interrompido antes de grupo; as exportações anteriores ficam gravadas.")
        << r.err;
    EXPECT_EQ(r.err.find("shutdown"), std::string::npos) << r.err;
    EXPECT_EQ(testing::rows(database->path(), "select CADASTRO, DESCRICAO from GRUPO"),
              (Rows{{"1", "FICA"}}));
  }
}

// The report is refused where it would replace the database, named through the server on this
// machine as the file itself.
TEST_F(ServerCli, TheReportNeverReplacesTheDatabaseBehindTheServer) {
  tools::writeSampleData(excel, 5, 1);
  const std::string file = database->path().substr(database->path().find(':') + 1);
  ChildOptions options;
  options.argv = {std::string(EXPORTA_BIN_DIR) + "/exporta-cli",
                  "--database",
                  database->path(),
                  "--excel",
                  excel,
                  "--relatorio",
                  file,
                  "grupo"};
  options.environment = {{"LC_ALL", "C.UTF-8"}};
  options.errorFile = database->folder() + "/err.txt";
  Result r;
  r.status = testing::runToEnd(options);
  r.err = testing::fileText(options.errorFile);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.lastErrLine(),
            "  Não foi possível gravar o relatório '" + file + "': é a base de dados de destino.")
      << r.err;
  EXPECT_EQ(testing::rows(database->path(), "select count(*) from GRUPO"), (Rows{{"0"}}));
  EXPECT_EQ(testing::fileText(file).rfind("# ", 0), std::string::npos);
}

// A server that stops answering: the first SIGTERM still ends the CLI, as a stop, with the rows
// the server committed kept.
TEST_F(OneRunAtATime, AStopEndsTheWaitOnAServerThatStoppedAnswering) {
  // Clients enough that the run is still under way once its first rows are seen, however fast
  // the machine.
  tools::writeSampleData(excel, 20000, 3);
  Background a(database->folder(), {"--database", database->path(), "--excel", excel, "cliente"});
  waitForRows(database->path(), "CLIENTE", *a.process);
  // Held while the server stops, so that the run cannot end in between.
  std::optional<Paused> held;
  held.emplace(a.process->pid());
  ASSERT_TRUE(a.process->running());
  // The server continues whatever happens below: the other tests need it.
  const Paused stalled(server->pid());
  held.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the CLI now waits on it
  kill(a.process->pid(), SIGTERM);

  const auto signalled = Clock::now();
  const auto deadline = signalled + std::chrono::seconds(20);
  while (a.process->running() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool ended = !a.process->running();
  const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
  stalled.resume();
  ASSERT_TRUE(ended) << "still waiting 20 s after SIGTERM";
  EXPECT_LT(seconds, 10) << "the wait ended, but slowly";
  EXPECT_EQ(a.process->wait(), 128 + SIGTERM);

  const std::string err = testing::fileText(a.err);
  std::smatch written;
  ASSERT_TRUE(std::regex_search(err, written,
                                std::regex("Interrompido: (\\d+)(?: ou (\\d+))? linhas gravadas "
                                           "de cliente")))
      << err;
  const int reported = std::stoi(written[1]);
  EXPECT_GT(reported, 0);
  // The server rolls back what the cut connection left open. A commit it made while the client
  // could no longer hear its answer is the one row the client cannot know of: the message then
  // gives both figures, and otherwise the one the table holds.
  const int kept = count(database->path(), "CLIENTE");
  if (written[2].matched) {
    EXPECT_EQ(std::stoi(written[2]), reported + 1) << err;
    EXPECT_TRUE(kept == reported || kept == reported + 1) << kept << "\n" << err;
  } else {
    EXPECT_EQ(kept, reported) << err;
  }
}

// Credentials of another server for this process and its children, for a while.
class OtherCredentials {
 public:
  explicit OtherCredentials(const PrivateServer& other) { other.exportCredentials(); }
  ~OtherCredentials() { server->exportCredentials(); }
  OtherCredentials(const OtherCredentials&) = delete;
  OtherCredentials& operator=(const OtherCredentials&) = delete;
};

// A server killed in the middle of a batched export: the summary line, the table and the report
// count only the rows the server committed; the rest are told as undone.
TEST_F(ServerCli, AServerKilledMidBatchLeavesFiguresOfWhatItCommitted) {
  PrivateServer own;  // killed here; the other tests keep theirs
  const OtherCredentials credentials(own);
  const TestDatabase target(own.prefix());
  const std::string folder = target.folder();
  std::filesystem::create_directories(folder + "/excel");
  tools::writeSampleData(folder + "/excel", 20000, 3);
  ChildOptions options;
  options.argv = {std::string(EXPORTA_BIN_DIR) + "/exporta-cli",
                  "--database",
                  target.path(),
                  "--excel",
                  folder + "/excel",
                  "--lote",
                  "1000",
                  "--relatorio",
                  folder + "/relatorio.md",
                  "cliente",
                  "transportadora"};
  options.environment = {{"LC_ALL", "C.UTF-8"}};
  options.outputFile = folder + "/out.txt";
  options.errorFile = folder + "/err.txt";
  ChildProcess cli(options);
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (count(target.path(), "CLIENTE") < 1000) {
    ASSERT_TRUE(cli.running()) << testing::fileText(options.errorFile);
    ASSERT_LT(Clock::now(), deadline) << "no batch committed in time";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  {
    const Paused held(cli.pid());  // still in the middle of its clients, whatever the machine
    ASSERT_EQ(kill(own.pid(), SIGKILL), 0);
  }
  EXPECT_EQ(cli.wait(), 1);
  const std::string out = testing::fileText(options.outputFile);
  std::smatch line;
  ASSERT_TRUE(std::regex_search(
      out, line, std::regex("cliente: (\\d+) lidas, (\\d+)(?: ou (\\d+))? gravadas, [^\\n]*")))
      << out;
  const int read = std::stoi(line[1]), written = std::stoi(line[2]);
  EXPECT_LT(written, read);
  EXPECT_GE(written, 1000);
  EXPECT_EQ(written % 1000, 0) << line[0];
  if (!line[3].matched) {
    EXPECT_NE(line[0].str().find(" desfeitas sem commit, "), std::string::npos) << line[0];
  }
  EXPECT_TRUE(
      std::regex_search(out, std::regex("\\n  cliente +falhou +" + line[2].str() +
                                        (line[3].matched ? " ou " + line[3].str() : "") + " ")))
      << out;
  EXPECT_NE(
      testing::fileText(folder + "/relatorio.md").find("| cliente | falhou | " + line[2].str()),
      std::string::npos);

  // The file, opened by this process's own engine now that its server is gone.
  const std::string file = target.path().substr(target.path().find(':') + 1);
  const int kept = count(file, "CLIENTE");
  if (line[3].matched)
    EXPECT_TRUE(kept == written || kept == std::stoi(line[3])) << kept;
  else
    EXPECT_EQ(kept, written);
}

}  // namespace
}  // namespace exporta
