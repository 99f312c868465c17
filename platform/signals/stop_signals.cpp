#include "platform/signals/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/firebird/firebird.h"

namespace exporta {

namespace {

std::atomic<int> requested{0};
std::atomic<int> notify{-1};

static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

extern "C" void onStopSignal(int signal) {
  const int savedErrno = errno;
  int none = 0;
  if (requested.compare_exchange_strong(none, signal)) {
    if (const int fd = notify.load(); fd >= 0) {
      const unsigned char byte = static_cast<unsigned char>(signal);
      [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);  // a full pipe has one already
    }
  } else {
    // Asked again: the default action, delivered as soon as this handler returns.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
  }
  errno = savedErrno;
}

}  // namespace

void notifyStopRequests(int fd) { notify = fd; }

void catchStopSignals() {
  fb::keepProgramSignalHandlers();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
  }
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
