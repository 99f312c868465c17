#include "platform/signals/stop_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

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
    raise(s);
    EXPECT_EQ(stopSignal(), s);
    unsigned char byte = 0;
    ASSERT_EQ(read(fds[0], &byte, 1), 1);
    EXPECT_EQ(byte, s);
    clearStopRequest();
  }
  close(fds[0]);
  close(fds[1]);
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

  raise(SIGHUP);
  raise(SIGINT);
  EXPECT_EQ(stopSignal(), 0);
  db.commitRetaining();
  raise(SIGTERM);
  EXPECT_EQ(stopSignal(), SIGTERM);
  db.close();
  EXPECT_EQ(testing::rows(database, "select count(*) from GRUPO"), (Rows{{"1"}}));
}

TEST_F(StopSignals, ASecondSignalEndsTheProgramAtOnce) {
  EXPECT_EXIT(
      {
        catchStopSignals();
        raise(SIGINT);
        raise(SIGINT);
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

  raise(SIGTERM);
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
        raise(SIGTERM);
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

  raise(SIGTERM);
  EXPECT_EQ(stopSignal(), SIGTERM);
  db.execute("insert into GRUPO (CADASTRO, DESCRICAO) values (2, 'DEPOIS')");
  db.commitRetaining();
  db.close();
  EXPECT_EQ(testing::rows(database, "select count(*) from GRUPO"), (Rows{{"2"}}));
}

}  // namespace
}  // namespace exporta
