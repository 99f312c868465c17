#pragma once

#include <atomic>

namespace exporta {

// SIGINT, SIGTERM and SIGHUP ask the program to stop where it safely can; a second one ends it at
// once, as the signal's default action does. A signal the program was started with ignored
// (nohup, a background job) stays ignored. The Firebird client library's own handlers, which
// would shut the connection down instead, are kept out. With brokenPipe, SIGPIPE joins them: a
// reader of the output that went away (`exporta-cli tudo | head`) stops the run as they do,
// and the write that met the closed pipe fails with EPIPE instead of ending the program.
void catchStopSignals(bool brokenPipe = false);

// From now on a first request also writes one byte, the signal's number, to fd: the
// non-blocking write end of a pipe that an event loop watches. -1 stops it.
void notifyStopRequests(int fd);

// The signal that asked to stop, 0 while none did. A run frame polls it at its row boundaries.
const std::atomic<int>& stopRequest();
inline int stopSignal() { return stopRequest().load(); }

// Forgets a request that was dealt with: the next signal is a first one again.
void clearStopRequest();

}  // namespace exporta
