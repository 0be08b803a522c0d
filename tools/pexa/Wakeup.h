// Wakes the client's main thread: from a stop signal (Ctrl-C's SIGINT,
// SIGTERM, SIGHUP) and from the adapter's callback threads. Built on a pipe,
// so that a signal handler may use it.
//
// The first stop signal only asks the running command to stop cleanly (a
// download closes its file); a second one ends the process at once. On
// Windows the console's Ctrl-C and Ctrl-Break count as SIGINT, and closing
// the console, log-off and shutdown stop the command as the first Ctrl-C
// does, within the few seconds Windows leaves before it ends the process.
#pragma once

namespace wakeup {

// Creates the pipe and installs the handler of the stop signals. Call once,
// first thing.
void Install();
// Wakes a waiting Wait (async-signal-safe, any thread).
void Notify();
// Waits until Notify was called or `timeoutMs` passed; returns at once when
// a notification is pending. Call from the main thread only.
void Wait(int timeoutMs);
// Whether a stop signal arrived.
bool Interrupted();
// The first stop signal's number, 0 before one arrived.
int StopSignal();
// What stopped the command, for messages: "Ctrl-C", "SIGTERM" or "SIGHUP"
// (on Windows "Ctrl-C", "closing the console", "log-off" or "shutdown").
const char* StopReason();

}  // namespace wakeup
