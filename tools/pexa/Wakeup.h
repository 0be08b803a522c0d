// Wakes the client's main thread: from Ctrl-C (SIGINT) and from the adapter's
// callback threads. Built on a pipe, so that a signal handler may use it.
//
// The first Ctrl-C only asks the running command to stop cleanly; a second
// one ends the process at once.
#pragma once

namespace wakeup {

// Creates the pipe and installs the SIGINT handler. Call once, first thing.
void Install();
// Wakes a waiting Wait (async-signal-safe, any thread).
void Notify();
// Waits until Notify was called or `timeoutMs` passed; returns at once when
// a notification is pending. Call from the main thread only.
void Wait(int timeoutMs);
// Whether Ctrl-C was pressed.
bool Interrupted();

}  // namespace wakeup
