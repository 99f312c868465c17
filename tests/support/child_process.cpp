/*
 * Runs a child program with fork and execve, feeds it a string on stdin and collects its exit
 * status once. The constructor returns after the input has gone into the pipe or a write has
 * failed, so a slow reader can hold it up. From then on running, wait and stop share status_: it
 * stays empty until the child is reaped, and once set it keeps them from waiting for or signalling
 * that pid again. The destructor goes through stop when no status has been collected.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace exporta::testing {

namespace {

std::vector<std::string> mergedEnvironment(const ChildOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    // The first equals sign splits the entry, so A=b=c gives the name A and the value b=c.
    if (eq != std::string::npos) variables[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : options.environment) {
    if (value)
      variables[name] = *value;
    else
      variables.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : variables) out.push_back(name + "=" + value);
  return out;
}

// The result points into the buffers of the strings passed in, so they must stay alive and
// unchanged until execve has run. The closing null marks the end of the array for execve.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

int openOutput(const std::string& path) {
  return open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
              0600);
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
  if (options.argv.empty()) throw std::runtime_error("no program to start");
  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  std::vector<std::string> argvStrings = options.argv;
  std::vector<std::string> envStrings = mergedEnvironment(options);
  std::vector<char*> argv = pointers(argvStrings);
  std::vector<char*> envp = pointers(envStrings);
  std::string path;
  if (options.argv[0].find('/') == std::string::npos) {
    const char* searchPath = std::getenv("PATH");
    std::istringstream dirs(searchPath ? searchPath : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
      // An empty PATH entry, as between the colons of /usr/bin::/bin, stands for the current
      // directory.
      const std::string candidate = (dir.empty() ? "." : dir) + "/" + options.argv[0];
      if (access(candidate.c_str(), X_OK) == 0) {
        path = candidate;
        break;
      }
    }
    if (path.empty()) throw std::runtime_error(options.argv[0] + " not found on PATH");
  } else {
    path = options.argv[0];
  }

  const int out = openOutput(options.outputFile);
  const int err = openOutput(options.errorFile);
  int input[2];
  if (out < 0 || err < 0 || pipe2(input, O_CLOEXEC) != 0) {
    const std::string why = std::strerror(errno);
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    throw std::runtime_error("cannot start " + options.argv[0] + ": " + why);
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    if (options.endsWithParent) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The parent may have ended between fork and prctl, and then no signal would ever come. A
      // changed parent pid shows that case.
      if (getppid() != parent) _exit(127);
    }
    // The copies made by dup2 lose the close-on-exec flag, while the descriptors they come from
    // vanish at execve.
    dup2(input[0], STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The close calls below may overwrite errno, so the reason for a failed fork is kept first.
  const int forkError = errno;
  // With our read end closed, a write fails once no reader is left; otherwise it could block for
  // good on a full pipe.
  close(input[0]);
  close(out);
  close(err);
  if (pid_ < 0) {
    close(input[1]);
    throw std::runtime_error("fork failed: " + std::string(std::strerror(forkError)));
  }
  // A child that ends without reading its input must not kill us with SIGPIPE.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  std::size_t written = 0;
  while (written < options.input.size()) {
    const ssize_t n =
        write(input[1], options.input.data() + written, options.input.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  sigaction(SIGPIPE, &previous, nullptr);
  // This gives the child its end of file; a program that reads stdin to the end would otherwise
  // never finish.
  close(input[1]);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) stop(2000);
}

void ChildProcess::reaped(int rawStatus) {
  status_ = WIFEXITED(rawStatus) ? WEXITSTATUS(rawStatus) : -1;
}

bool ChildProcess::running() {
  if (status_) return false;
  int raw = 0;
  // With WNOHANG the call returns 0 while the child runs, which leaves status_ empty.
  const pid_t r = waitpid(pid_, &raw, WNOHANG);
  if (r == pid_) reaped(raw);
  return !status_;
}

int ChildProcess::wait() {
  while (!status_) {
    int raw = 0;
    const pid_t r = waitpid(pid_, &raw, 0);
    if (r == pid_) reaped(raw);
    // An error such as ECHILD will not go away by retrying, so -1 is recorded to end the loop.
    if (r < 0 && errno != EINTR) status_ = -1;
  }
  return *status_;
}

int ChildProcess::stop(int graceMs) {
  if (!running()) return *status_;
  // The child has not been reaped yet, so its pid cannot have passed to another process, even if
  // it has just ended.
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  while (running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (running()) kill(pid_, SIGKILL);
  return wait();
}

int runToEnd(const ChildOptions& options) { return ChildProcess(options).wait(); }

// SigBlk is a hexadecimal mask in which bit n-1 stands for signal n. SIGTERM is 15, so a mask of
// 4000 shifted right by 14 gives 1. A process that is gone has no status file, and the answer is
// false.
bool holdsSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigBlk:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace exporta::testing
