#include "platform/signals/stop_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "export/target/target_database.h"
#include "tests/support/test_database.h"

namespace exporta {
namespace {

using testing::Rows;

// As a program started from a terminal has them, whatever the test runner left.
void defaultDispositions() {
  for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
}

class StopSignals : public ::testing::Test {
 protected:
  void SetUp() override { defaultDispositions(); }
  void TearDown() override {
    notifyStopRequests(-1);
    clearStopRequest();
    defaultDispositions();
  }
};

// A signal to the process, as kill(1) sends it: the thread that takes the stop signals gets it,
// a moment later.
void sendToProcess(int signal) { ASSERT_EQ(kill(getpid(), signal), 0); }

// The request once the taker has made it: generous, so that a loaded machine is no failure.
int requestAfter(int signal) {
  sendToProcess(signal);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (stopRequest().load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return stopRequest().load();
}

// The byte written to the pipe, -1 when none came.
int byteFrom(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 30000) != 1) return -1;
  unsigned char byte = 0;
  return read(fd, &byte, 1) == 1 ? byte : -1;
}

void (*handlerOf(int signal))(int) {
  struct sigaction current = {};
  sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

TEST_F(StopSignals, EachSignalIsAStopRequestNamedAndWrittenToThePipe) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  catchStopSignals();
  notifyStopRequests(fds[1]);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(s);
    EXPECT_EQ(stopSignal(), 0);
    EXPECT_EQ(requestAfter(s), s);
    EXPECT_EQ(byteFrom(fds[0]), s);
    clearStopRequest();
  }
  // A request that came before anything watched: written as soon as something does.
  notifyStopRequests(-1);
  EXPECT_EQ(requestAfter(SIGTERM), SIGTERM);
  notifyStopRequests(fds[1]);
  EXPECT_EQ(byteFrom(fds[0]), SIGTERM);
  close(fds[0]);
  close(fds[1]);
}

// Held in the thread that asked and in every thread started after it: a signal sent to the
// process can reach no thread but the one that takes it, whatever the others do meanwhile.
TEST_F(StopSignals, NoOtherThreadTakesThem) {
  catchStopSignals();
  std::thread later([] {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) EXPECT_EQ(sigismember(&mask, s), 1) << s;
  });
  later.join();
  // A handler of someone else's in the meantime (the client library's at its first attach)
  // never runs.
  static std::atomic<int> other{0};
  struct sigaction theirs = {}, ours = {};
  theirs.sa_handler = [](int s) { other = s; };
  sigemptyset(&theirs.sa_mask);
  sigaction(SIGTERM, &theirs, &ours);
  EXPECT_EQ(requestAfter(SIGTERM), SIGTERM);
  sigaction(SIGTERM, &ours, nullptr);
  EXPECT_EQ(other.load(), 0);
}

// nohup, or a job started in the background by a script.
TEST_F(StopSignals, ASignalIgnoredAtStartStaysIgnoredAlsoByTheClientLibrary) {
  signal(SIGHUP, SIG_IGN);
  signal(SIGINT, SIG_IGN);
  catchStopSignals();
  testing::TestDatabase database;  // the client library's first attach sets its handlers
  TargetDatabase db(RegionalSettings::brazilian(), database.path());
  db.execute("insert into GRUPO (CADASTRO, DESCRICAO) values (1, 'ANTES')");
  EXPECT_EQ(handlerOf(SIGINT), SIG_IGN);

  sendToProcess(SIGHUP);
  sendToProcess(SIGINT);
  db.commitRetaining();
  // Taken after them, and still the first request: they were dropped.
  EXPECT_EQ(requestAfter(SIGTERM), SIGTERM);
  db.close();
  EXPECT_EQ(testing::rows(database, "select count(*) from GRUPO"), (Rows{{"1"}}));
}

TEST_F(StopSignals, ASecondSignalEndsTheProgramAtOnce) {
  EXPECT_EXIT(
      {
        catchStopSignals();
        if (requestAfter(SIGINT) != SIGINT) _exit(1);
        sendToProcess(SIGINT);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        _exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// The window's "Sair" during a run: a request the run sees as a signal's, that names no signal,
// and that the program may forget without forgetting a signal's.
TEST_F(StopSignals, TheProgramsOwnRequestIsNoSignal) {
  catchStopSignals();
  requestStop();
  EXPECT_NE(stopRequest().load(), 0);
  EXPECT_EQ(stopSignal(), 0);
  clearProgramStopRequest();
  EXPECT_EQ(stopRequest().load(), 0);

  EXPECT_EQ(requestAfter(SIGTERM), SIGTERM);
  requestStop();  // a signal's request is not replaced
  clearProgramStopRequest();
  EXPECT_EQ(stopSignal(), SIGTERM);
}

// A signal after the program's own request is a second request: the program ends at once.
TEST_F(StopSignals, ASignalAfterTheProgramsRequestEndsTheProgram) {
  EXPECT_EXIT(
      {
        catchStopSignals();
        requestStop();
        sendToProcess(SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

// The client library puts its own handlers in at an attach; they would shut the connection
// down, a second or two after the signal, instead of letting the program stop where it chooses
// (the end-to-end tests see that on a running exporta-cli).
TEST_F(StopSignals, TheConnectionOutlivesTheSignal) {
  catchStopSignals();
  const auto ours = handlerOf(SIGTERM);
  testing::TestDatabase database;  // creates and attaches
  TargetDatabase db(RegionalSettings::brazilian(), database.path());
  db.execute("insert into GRUPO (CADASTRO, DESCRICAO) values (1, 'ANTES')");
  db.commitRetaining();
  EXPECT_EQ(handlerOf(SIGINT), ours);
  EXPECT_EQ(handlerOf(SIGTERM), ours);

  EXPECT_EQ(requestAfter(SIGTERM), SIGTERM);
  db.execute("insert into GRUPO (CADASTRO, DESCRICAO) values (2, 'DEPOIS')");
  db.commitRetaining();
  db.close();
  EXPECT_EQ(testing::rows(database, "select count(*) from GRUPO"), (Rows{{"2"}}));
}

}  // namespace
}  // namespace exporta
