/*
 * Makes a FIFO, holds a non-blocking read end on it and reads it only on request. The constructor
 * ignores SIGPIPE for the whole process and saves the earlier action, which the destructor puts
 * back, so objects that overlap must go in reverse order.
 */
#include "PipeOutput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

PipeOutput::PipeOutput(const std::string& directory) : m_path(directory + "/pipe.bin") {
    EXPECT_EQ(0, ::mkfifo(m_path.c_str(), 0600));
    m_reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(m_reader, 0);
    // A write to a pipe without reader fails (EPIPE) instead of ending the test.
    using Action = struct sigaction;
    auto* previous = new Action();
    Action ignore{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, previous);
    m_previousSigpipe = previous;
}

PipeOutput::~PipeOutput() {
    CloseReader();
    using Action = struct sigaction;
    auto* previous = static_cast<Action*>(m_previousSigpipe);
    ::sigaction(SIGPIPE, previous, nullptr);
    delete previous;
}

void PipeOutput::CloseReader() {
    if (m_reader >= 0) ::close(static_cast<int>(m_reader));
    m_reader = -1;
}

void PipeOutput::Drain(std::vector<uint8_t>& into) {
    uint8_t block[65536];
    // Stops at end of file or at an error, which includes an empty pipe (EAGAIN), so it does not
    // wait.
    for (ssize_t n; (n = ::read(static_cast<int>(m_reader), block, sizeof block)) > 0;)
        into.insert(into.end(), block, block + n);
}

// A second reader: the test's own may have been closed.
void PipeOutput::DrainUntil(const std::atomic<bool>& done) {
    const int reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    uint8_t block[65536];
    while (!done.load()) {
        // A wait of 100 ms at most lets the loop look at `done` again.
        pollfd in{reader, POLLIN, 0};
        if (::poll(&in, 1, 100) > 0 && ::read(reader, block, sizeof block) <= 0) break;
    }
    ::close(reader);
}
