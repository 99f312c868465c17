#pragma once

#include <atomic>

namespace exporta {

// First thing in main, before any thread starts: SIGINT, SIGTERM and SIGHUP (with brokenPipe,
// SIGPIPE too) are blocked in this thread, and so in every thread started after it, the client
// library's included. A signal that comes then waits until catchStopSignals takes it.
void holdStopSignals(bool brokenPipe = false);
// Undoes holdStopSignals in this thread, for a command that starts no thread and keeps the
// signals' default actions (the grid).
void releaseStopSignals();

// SIGINT, SIGTERM and SIGHUP ask the program to stop where it safely can; a second one ends it at
// once, as the signal's default action does. They are held (holdStopSignals) and taken on one
// thread of their own, so that no other thread, least of all one of the Firebird client
// library's, whose handlers would shut the connection down, ever takes one. A signal the program
// was started with ignored (nohup, a background job) stays ignored. With brokenPipe, SIGPIPE
// joins them: a reader of the output that went away (`exporta-cli tudo | head`) stops the run as
// they do, and the write that met the closed pipe fails with EPIPE instead of ending the
// program. The first call decides whether SIGPIPE is one of them; later calls change nothing
// else.
void catchStopSignals(bool brokenPipe = false);

// The write that failed with EPIPE: the SIGPIPE it raised in this thread, held here, asks to stop
// as one from outside would. Nothing when SIGPIPE is not a stop signal or was ignored at start.
void takeBrokenPipe();

// From now on a first request also writes one byte, the signal's number, to fd: the
// non-blocking write end of a pipe that an event loop watches. A request that came before is
// written at once. -1 stops it.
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
