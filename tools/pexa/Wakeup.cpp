#include "Wakeup.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>

namespace wakeup {

namespace {

int s_pipe[2] = {-1, -1};
volatile sig_atomic_t s_interrupts = 0;

void OnInterrupt(int) {
    s_interrupts = s_interrupts + 1;
    if (s_interrupts > 1) {
        std::signal(SIGINT, SIG_DFL);
        raise(SIGINT);
        return;
    }
    Notify();
}

void Drain() {
    char buffer[64];
    while (read(s_pipe[0], buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

void Install() {
    if (s_pipe[0] < 0 && pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) s_pipe[0] = s_pipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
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

bool Interrupted() { return s_interrupts > 0; }

}  // namespace wakeup
