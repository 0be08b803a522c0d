// A named pipe for the writers' tests, with a reader of the test's own that
// is open before the writer opens the pipe (so that the open does not wait
// for one) and reads only when told to. POSIX: a FIFO in the test's
// directory (SIGPIPE ignored while it exists); Windows: a pipe of one
// instance under \\.\pipe\ with 64 KiB of buffer.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class PipeOutput {
public:
    explicit PipeOutput(const std::string& directory);
    ~PipeOutput();
    PipeOutput(const PipeOutput&) = delete;
    PipeOutput& operator=(const PipeOutput&) = delete;

    // The name a writer opens.
    const std::string& Path() const { return m_path; }
    void CloseReader();
    // Reads what the pipe holds now.
    void Drain(std::vector<uint8_t>& into);
    // For a writer that blocks: reads until `done`, so that its blocked
    // write gets through.
    void DrainUntil(const std::atomic<bool>& done);

private:
    std::string m_path;
    intptr_t m_reader = -1;  // a descriptor, or a HANDLE on Windows
    void* m_previousSigpipe = nullptr;
};
