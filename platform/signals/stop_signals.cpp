#include "platform/signals/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/firebird/firebird.h"

namespace exporta {

namespace {

std::atomic<int> requested{0};
std::atomic<int> notify{-1};
std::atomic<bool> pipeStops{false};
// Signals ignored when the program started: one the client library let through while its own
// handler stood in for SIG_IGN is dropped.
std::atomic<bool> ignoredAtStart[NSIG] = {};

static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t heldSet(bool brokenPipe) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) sigaddset(&set, signal);
  if (brokenPipe) sigaddset(&set, SIGPIPE);
  return set;
}

void writeNotice(int signal) {
  if (const int fd = notify.load(); fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);  // a full pipe has one already
  }
}

// The signal's default action, now. Async-signal-safe: also called from a handler.
[[noreturn]] void endAtOnce(int signal) {
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  // The client library's handler took the default's place in between: end as a shell would.
  _exit(128 + signal);
}

// A stop signal, from the thread that takes them or from a handler: the first asks, a second ends
// the program.
void asked(int signal) {
  int none = 0;
  if (requested.compare_exchange_strong(none, signal))
    writeNotice(signal);
  else
    endAtOnce(signal);
}

// Only a thread started before the signals were held, or one that let them through again, can
// land here: the request is the same.
extern "C" void onStopSignal(int signal) {
  const int savedErrno = errno;
  asked(signal);
  errno = savedErrno;
}

// The one thread that takes the stop signals.
extern "C" void* takeStopSignals(void*) {
  sigset_t set = heldSet(pipeStops.load());
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (ignoredAtStart[signal].load()) continue;
    asked(signal);
  }
  return nullptr;
}

bool takerRunning = false;
std::mutex takerMutex;

void startTaker() {
  const std::lock_guard lock(takerMutex);
  if (takerRunning) return;
  static const bool forkForgets = [] {
    // A child of fork() has no thread but the one that forked.
    pthread_atfork(nullptr, nullptr, [] { takerRunning = false; });
    return true;
  }();
  (void)forkForgets;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, takeStopSignals, nullptr);
  pthread_attr_destroy(&attributes);
  // Without it the program could not stop cleanly on a signal.
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
  takerRunning = true;
}

}  // namespace

void holdStopSignals(bool brokenPipe) {
  const sigset_t set = heldSet(brokenPipe);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void releaseStopSignals() {
  const sigset_t set = heldSet(true);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void notifyStopRequests(int fd) {
  notify = fd;
  if (const int request = requested.load(); fd >= 0 && request > 0) writeNotice(request);
}

void catchStopSignals(bool brokenPipe) {
  fb::keepProgramSignalHandlers();
  {
    const std::lock_guard lock(takerMutex);
    if (!takerRunning) pipeStops = brokenPipe;
  }
  const bool pipe = pipeStops.load();
  holdStopSignals(pipe);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    if (signal == SIGPIPE && !pipe) continue;
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_IGN) {
      ignoredAtStart[signal] = true;
      continue;
    }
    ignoredAtStart[signal] = false;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
  startTaker();
}

void takeBrokenPipe() {
  if (!pipeStops.load()) return;
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  const timespec now = {0, 0};
  // The write raised it in this thread, where it is held: no other thread can take it.
  sigtimedwait(&pipe, nullptr, &now);
  if (ignoredAtStart[SIGPIPE].load()) return;
  asked(SIGPIPE);
}

const std::atomic<int>& stopRequest() { return requested; }

void clearStopRequest() { requested = 0; }

void requestStop() {
  int none = 0;
  requested.compare_exchange_strong(none, kStopAskedInProgram);
}

void clearProgramStopRequest() {
  int own = kStopAskedInProgram;
  requested.compare_exchange_strong(own, 0);
}

}  // namespace exporta
