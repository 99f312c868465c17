#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace exporta::testing {

// How to start a program: argv[0] is looked up on PATH; the environment is this process's with
// `environment` applied on top (a variable without a value is removed). Its stdin is `input`,
// its stdout and stderr go to files (to /dev/null when a name is empty).
struct ChildOptions {
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  std::string input;
  std::string outputFile;
  std::string errorFile;
  // A server must not outlive a test that crashed: it gets SIGTERM when this thread ends.
  bool endsWithParent = false;
};

// A running program. The destructor kills what is still running.
class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);  // throws std::runtime_error
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // False once it has ended (and is reaped).
  bool running();
  // Its exit status; -1 when a signal ended it, 127 when it could not be started.
  int wait();
  // SIGTERM, then SIGKILL when it has not ended after `graceMs`; the exit status.
  int stop(int graceMs);

 private:
  void reaped(int rawStatus);

  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Starts a program and waits for its end; its exit status.
int runToEnd(const ChildOptions& options);

// Whether the main thread of a running process holds the signal blocked: a program that holds
// its stop signals from the start of main has reached it.
bool holdsSignal(pid_t pid, int signal);

// The whole content of a file; empty when it cannot be read.
std::string fileText(const std::string& path);

}  // namespace exporta::testing
