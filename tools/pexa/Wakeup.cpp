/*
 * Turns stop signals and calls from other threads into a byte in a pipe, which ends the poll in
 * Wait. Install must run first; without a pipe Notify does nothing and Wait merely sleeps.
 * Wake-ups merge, because Wait drains the pipe, so a caller must recheck its own state.
 */
#include "Wakeup.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>

namespace wakeup {

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

int s_pipe[2] = {-1, -1};
volatile sig_atomic_t s_stopSignal = 0;  // the first stop signal, 0 before one

void OnStopSignal(int signal) {
    if (s_stopSignal != 0) {
        std::signal(signal, SIG_DFL);
        // The signal is blocked while its handler runs, so the default action, ending the process,
        // takes effect on return.
        raise(signal);
        return;
    }
    s_stopSignal = signal;
    Notify();
}

void Drain() {
    char buffer[64];
    while (read(s_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

void Install() {
    // O_NONBLOCK lets Drain stop at an empty pipe and keeps Notify from blocking inside the
    // handler on a full one.
    if (s_pipe[0] < 0 && pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) s_pipe[0] = s_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

void Notify() {
    if (s_pipe[1] < 0) return;
    const char byte = 1;
    // A full pipe already holds a pending wake-up.
    [[maybe_unused]] const ssize_t written = write(s_pipe[1], &byte, 1);
}

void Wait(int timeoutMs) {
    if (s_pipe[0] < 0) {
        usleep(static_cast<useconds_t>(timeoutMs) * 1000u);
        return;
    }
    pollfd descriptor{s_pipe[0], POLLIN, 0};
    if (poll(&descriptor, 1, timeoutMs) > 0) Drain();
}

bool Interrupted() { return s_stopSignal != 0; }

int StopSignal() { return s_stopSignal; }

const char* StopReason() {
    switch (s_stopSignal) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "Ctrl-C";
    }
}

}  // namespace wakeup
