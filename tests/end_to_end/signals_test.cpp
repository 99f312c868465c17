// Real signals to real running programs: exporta-cli in the middle of a long export, and the
// window waiting for the user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_database.h"
#include "tools/dbf/dbf_writer.h"

extern char** environ;

namespace exporta {
namespace {

namespace fs = std::filesystem;
using testing::DatabaseSuite;
using testing::Rows;
using Clock = std::chrono::steady_clock;

// Nothing here should take long; past this a program that ignores its signal is stuck.
constexpr auto kDeadline = std::chrono::seconds(120);

// A program started the way a terminal starts it: default signal dispositions, nothing blocked.
class Process {
 public:
  // stderrFd: where its stderr goes (a file or a terminal).
  Process(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
          const std::string& stdoutPath, int stderrFd) {
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      bool overridden = false;
      for (const auto& x : extraEnv) overridden |= x.substr(0, x.find('=')) == name;
      if (!overridden) env.push_back(entry);
    }
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&files, stderrFd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int error = posix_spawn(&pid_, argv[0], &files, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (error != 0) throw std::runtime_error("posix_spawn: " + std::string(strerror(error)));
  }
  ~Process() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int s) const { ASSERT_EQ(kill(pid_, s), 0) << strerror(errno); }

  // The raw wait status; -1 when it has not ended by the deadline (it is then killed).
  int wait(Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // Whether the program has reached its main, where it holds its signals.
  bool holds(int s) const { return testing::holdsSignal(pid_, s); }

  bool hasOpen(const fs::path& file) const {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec)) {
      std::error_code ignored;
      if (fs::equivalent(fs::read_symlink(fd.path(), ignored), file, ignored)) return true;
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A pseudo-terminal for stderr, so that exporta-cli draws its progress line.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      throw std::runtime_error("posix_openpt");
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0) throw std::runtime_error("open pty slave");
  }
  ~Terminal() {
    closeSlave();
    close(master_);
  }
  int slave() const { return slave_; }
  // Once the program holds it: the reads end when the program does.
  void closeSlave() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
  }
  // Reads what is there within a short wait; false once the other side has gone.
  bool read(std::string& into) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// The last line a terminal shows: progress redraws (\r, erase to the end) taken away.
std::string lastLine(std::string text) {
  text = std::regex_replace(text, std::regex("\x1b\\[K"), "");
  std::string last, line;
  for (char c : text + "\n") {
    if (c == '\n' || c == '\r') {
      if (!line.empty()) last = line;
      line.clear();
    } else {
      line += c;
    }
  }
  return last;
}

void writeGroups(const std::string& path, int rows) {
  tools::DbfWriter writer({tools::DbfField{"DESCRICAO", 'C', 30, 0}});
  for (int i = 1; i <= rows; ++i) writer.addRecord({"GRUPO " + std::to_string(i)});
  writer.save(path);
}

std::string cli() { return std::string(EXPORTA_BIN_DIR) + "/exporta-cli"; }

class Interruption : public DatabaseSuite {
 public:
  static constexpr int kLongRows = 400000;
  // Longer than a run takes to start, however fast the machine; short to load.
  static constexpr int kMediumRows = 50000;

  static void SetUpTestSuite() {
    DatabaseSuite::SetUpTestSuite();
    longFolder() = database().folder() + "/longo";
    mediumFolder() = database().folder() + "/medio";
    shortFolder() = database().folder() + "/curto";
    fs::create_directories(longFolder());
    fs::create_directories(mediumFolder());
    fs::create_directories(shortFolder());
    writeGroups(longFolder() + "/GRUPO.DBF", kLongRows);
    writeGroups(mediumFolder() + "/GRUPO.DBF", kMediumRows);
    writeGroups(shortFolder() + "/GRUPO.DBF", 3);
  }
  static std::string& mediumFolder() {
    static std::string f;
    return f;
  }
  static std::string& longFolder() {
    static std::string f;
    return f;
  }
  static std::string& shortFolder() {
    static std::string f;
    return f;
  }

 protected:
  std::vector<std::string> groupsFrom(const std::string& excel) const {
    // No report: it would pile up beside the program in the build folder.
    return {cli(), "--sem-relatorio", "--database", database().path(), "--excel", excel, "grupo"};
  }
  std::string out() const { return database().folder() + "/out.txt"; }

  // Starts the long groups export on a terminal; once its gauge has moved, `interrupt` runs.
  // Returns the wait status and everything the terminal showed.
  template <class Interrupt>
  std::pair<int, std::string> interruptLongRun(Interrupt interrupt) {
    Terminal terminal;
    Process run(groupsFrom(longFolder()), {"LC_ALL=C.UTF-8"}, out(), terminal.slave());
    terminal.closeSlave();
    const auto deadline = Clock::now() + kDeadline;
    const std::regex moved(" ([1-9][0-9]*)%");
    std::string shown;
    bool sent = false;
    while (Clock::now() < deadline && terminal.read(shown)) {
      if (!sent && std::regex_search(shown, moved)) {
        interrupt(run);
        sent = true;
      }
    }
    EXPECT_TRUE(sent) << "the gauge never moved: " << shown;
    return {run.wait(deadline), shown};
  }

  // Exactly the rows committed before the stop, each whole: a group and its subgroup, numbered
  // 1..n without a gap. Returns n.
  int wholeRowsStored() const {
    const Rows r =
        testing::rows(database(),
                      "select (select count(*) from GRUPO), (select count(*) from SUBGRUPO), "
                      "(select coalesce(max(CADASTRO), 0) from GRUPO) from rdb$database");
    EXPECT_EQ(r[0][0], r[0][1]) << "a group without its subgroup";
    EXPECT_EQ(r[0][0], r[0][2]) << "a gap in the groups";
    return std::stoi(r[0][0]);
  }

  void nextRunIsFine() {
    const std::string err = database().folder() + "/err.txt";
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(errFd, 0);
    Process again(groupsFrom(shortFolder()), {"LC_ALL=C.UTF-8"}, out(), errFd);
    close(errFd);
    const int status = again.wait(Clock::now() + kDeadline);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << testing::fileText(err);
    EXPECT_EQ(wholeRowsStored(), 3);
  }
};

TEST_F(Interruption, OneSignalStopsTheExportBetweenTwoRows) {
  struct Case {
    int signal;
    int status;
  };
  for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
    SCOPED_TRACE(strsignal(c.signal));
    const auto [status, shown] = interruptLongRun([&](Process& p) { p.signal(c.signal); });
    ASSERT_TRUE(WIFEXITED(status)) << "wait status " << status << "\n" << shown;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << shown;

    const int stored = wholeRowsStored();
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, kLongRows) << "the run was not stopped";
    EXPECT_EQ(lastLine(shown), "Interrompido: " + std::to_string(stored) +
                                   " linhas gravadas de grupo; as anteriores ficam gravadas.");
    // Its summary tells the records it did not reach.
    const std::string summary = testing::fileText(out());
    EXPECT_EQ(summary.rfind("grupo: " + std::to_string(stored) + " lidas, " +
                                std::to_string(stored) + " gravadas, ",
                            0),
              0u)
        << summary;
    EXPECT_NE(summary.find(", " + std::to_string(kLongRows) +
                           " registros no arquivo, 0 excluídos, "
                           "0 com falha, " +
                           std::to_string(kLongRows - stored) + " não alcançados, conferido\n"),
              std::string::npos)
        << summary;
    nextRunIsFine();
  }
}

TEST_F(Interruption, ASecondSignalEndsItAtOnce) {
  // Held still, it gets both before it runs again: the first asks, the second ends it.
  const auto [status, shown] = interruptLongRun([](Process& p) {
    p.signal(SIGSTOP);
    p.signal(SIGINT);
    p.signal(SIGTERM);
    p.signal(SIGCONT);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status << "\n" << shown;
  EXPECT_TRUE(WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGTERM) << WTERMSIG(status);
  EXPECT_EQ(lastLine(shown).find("Interrompido"), std::string::npos) << shown;
  const int stored = wholeRowsStored();
  EXPECT_GT(stored, 0);
  EXPECT_LT(stored, kLongRows);
  nextRunIsFine();
}

// What became of one program signalled while it started.
struct Ending {
  int status = -1;  // the raw wait status; -1: it did not end
  std::string err;
};

// Starts a program, and once it holds its signals (its main has begun), waits the time given and
// sends the signal; then waits for its end.
Ending signalledWhileStarting(const std::vector<std::string>& args,
                              const std::vector<std::string>& env, const fs::path& folder,
                              std::chrono::milliseconds wait, int signal) {
  const std::string err = (folder / "err.txt").string();
  const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errFd < 0) throw std::runtime_error("open " + err);
  Process program(args, env, (folder / "out.txt").string(), errFd);
  close(errFd);
  const auto deadline = Clock::now() + kDeadline;
  while (!program.holds(signal) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  std::this_thread::sleep_for(wait);
  program.signal(signal);
  Ending ending;
  ending.status = program.wait(deadline);
  ending.err = testing::fileText(err);
  return ending;
}

// A stop signal at any moment of the start, while it connects above all: the run ends as any
// stop does, never with the client library's "connection shutdown" nor a crash. Hundreds of
// starts, each signalled after its own wait, most of them within the connection's time.
TEST_F(Interruption, ASignalWhileTheCliStartsAndConnectsIsAStop) {
  constexpr int kRuns = 300;
  std::mt19937 random(26);
  std::uniform_int_distribution<int> soon(0, 60), later(0, 400);
  int beforeTheExport = 0;
  for (int k = 0; k < kRuns; ++k) {
    const int signal = std::array{SIGINT, SIGTERM, SIGHUP}[k % 3];
    const auto wait = std::chrono::milliseconds(k % 2 ? soon(random) : later(random));
    SCOPED_TRACE("run " + std::to_string(k) + ", " + strsignal(signal) + " after " +
                 std::to_string(wait.count()) + " ms");
    const Ending e = signalledWhileStarting(groupsFrom(mediumFolder()), {"LC_ALL=C.UTF-8"},
                                            database().folder(), wait, signal);
    ASSERT_NE(e.status, -1) << "it did not end\n" << e.err;
    ASSERT_TRUE(WIFEXITED(e.status)) << "wait status " << e.status << "\n" << e.err;
    ASSERT_EQ(WEXITSTATUS(e.status), 128 + signal) << e.err;
    ASSERT_EQ(lastLine(e.err).rfind("Interrompido", 0), 0u) << e.err;
    ASSERT_EQ(e.err.find("shutdown"), std::string::npos) << e.err;
    if (lastLine(e.err) == "Interrompido antes de grupo; as exportações anteriores ficam gravadas.")
      ++beforeTheExport;
  }
  std::cout << beforeTheExport << " of " << kRuns << " runs stopped before the export began\n";
  EXPECT_GT(beforeTheExport, 0) << "no signal came while it started";
  nextRunIsFine();
}

#ifdef EXPORTA_WINDOW_BIN
// The window, idle and connected to the database beside it, closes on the signal as "Sair"
// closes it. A copy of the program in a folder of its own, so that the database beside it is a
// test's one.
TEST_F(Interruption, TheWindowClosesOnTheSignal) {
  struct Case {
    int signal;
    int status;
  };
  for (const Case c : {Case{SIGTERM, 143}, Case{SIGINT, 130}}) {
    SCOPED_TRACE(strsignal(c.signal));
    const fs::path folder = fs::path(database().folder()) / "janela";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(EXPORTA_WINDOW_BIN, folder / "exporta");
    fs::copy_file(database().path(), folder / "DADOS.FDB");
    const Rows before =
        testing::rows((folder / "DADOS.FDB").string(), "select count(*) from GRUPO");
    const std::string err = (folder / "err.txt").string();
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(errFd, 0);
    Process window({(folder / "exporta").string()}, {"QT_QPA_PLATFORM=offscreen"},
                   (folder / "out.txt").string(), errFd);
    close(errFd);

    const auto deadline = Clock::now() + kDeadline;
    while (Clock::now() < deadline && !window.hasOpen(folder / "DADOS.FDB"))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(window.hasOpen(folder / "DADOS.FDB")) << testing::fileText(err);

    window.signal(c.signal);
    const int status = window.wait(deadline);
    ASSERT_NE(status, -1) << "the window did not close\n" << testing::fileText(err);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << testing::fileText(err);
    // Let go of: another program opens it at once.
    EXPECT_EQ(testing::rows((folder / "DADOS.FDB").string(), "select count(*) from GRUPO"), before);
  }
}

// The window signalled at any moment of its start, while it connects to the database beside it
// above all: it closes with the signal's status, no box waits for an answer, and the client
// library never shuts the connection down under it. Hundreds of starts.
TEST_F(Interruption, ASignalWhileTheWindowStartsAndConnectsClosesIt) {
  constexpr int kRuns = 200;
  const fs::path folder = fs::path(database().folder()) / "janela-inicio";
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::copy_file(EXPORTA_WINDOW_BIN, folder / "exporta");
  fs::copy_file(database().path(), folder / "DADOS.FDB");
  const Rows before = testing::rows((folder / "DADOS.FDB").string(), "select count(*) from GRUPO");
  std::mt19937 random(26);
  std::uniform_int_distribution<int> waitMs(0, 600);
  for (int k = 0; k < kRuns; ++k) {
    const int signal = std::array{SIGTERM, SIGINT, SIGHUP}[k % 3];
    const auto wait = std::chrono::milliseconds(waitMs(random));
    SCOPED_TRACE("start " + std::to_string(k) + ", " + strsignal(signal) + " after " +
                 std::to_string(wait.count()) + " ms");
    const Ending e = signalledWhileStarting({(folder / "exporta").string()},
                                            {"QT_QPA_PLATFORM=offscreen"}, folder, wait, signal);
    ASSERT_NE(e.status, -1) << "the window did not close\n" << e.err;
    ASSERT_TRUE(WIFEXITED(e.status)) << "wait status " << e.status << "\n" << e.err;
    ASSERT_EQ(WEXITSTATUS(e.status), 128 + signal) << e.err;
    ASSERT_EQ(e.err.find("shutdown"), std::string::npos) << e.err;
  }
  EXPECT_EQ(testing::rows((folder / "DADOS.FDB").string(), "select count(*) from GRUPO"), before);
}
#endif

}  // namespace
}  // namespace exporta
