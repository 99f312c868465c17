#pragma once

#include <atomic>

namespace exporta {

// SIGINT, SIGTERM and SIGHUP ask the program to stop where it safely can; a second one ends it at
// once, as the signal's default action does. A signal the program was started with ignored
// (nohup, a background job) stays ignored. The Firebird client library's own handlers, which
// would shut the connection down instead, are kept out.
void catchStopSignals();

// From now on a first request also writes one byte, the signal's number, to fd: the
// non-blocking write end of a pipe that an event loop watches. -1 stops it.
void notifyStopRequests(int fd);

// The request a run frame polls at its row boundaries: the signal that asked to stop, or
// kStopAskedInProgram; 0 while nothing did.
const std::atomic<int>& stopRequest();
// The signal that asked to stop, 0 while none did.
inline int stopSignal() {
  const int request = stopRequest().load();
  return request > 0 ? request : 0;
}

// The program itself asks a run to stop (the window's "Sair" during a run): the same request a
// signal makes, through the same path, but no signal. A signal after it ends the program at once,
// as a second signal does.
inline constexpr int kStopAskedInProgram = -1;
void requestStop();
// Forgets a request the program made itself once it was dealt with; a signal's stays.
void clearProgramStopRequest();

// Forgets a request that was dealt with: the next signal is a first one again.
void clearStopRequest();

}  // namespace exporta
