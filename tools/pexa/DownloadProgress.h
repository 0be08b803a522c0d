// Target of a download's progress callback. The adapter reports the bytes
// received after every frame it wrote, -2 when the disk is full and -1 when
// the device has gone silent; a download written by the network library
// reports its own bytes written and -2 when a write failed. Both report
// 32-bit values, which wrap for recordings of 4 GiB or more: they are
// unwrapped here with the recording's size (ProgressUnwrap).
#pragma once

#include <cstdint>
#include <mutex>

// Turns the 32-bit totals and positions of one download back into byte
// counts, as the adapter's header describes: a total is the value nearest to
// the recording's size, a position the first at or after the previous one.
class ProgressUnwrap {
public:
    explicit ProgressUnwrap(uint64_t size) : m_size(size) {}
    uint64_t Total(uint32_t reported) const;
    uint64_t Position(uint32_t reported);

private:
    uint64_t m_size;
    uint64_t m_position = 0;
};

class DownloadProgress {
public:
    struct State {
        uint64_t total = 0;
        uint64_t position = 0;
        uint64_t reports = 0;   // every call, so a caller sees when they stop coming
        bool complete = false;  // position reached the total
        bool stalled = false;   // -1
        bool diskFull = false;  // -2
    };

    // `size`: the recording's size in bytes, from its record.
    explicit DownloadProgress(uint64_t size) : m_unwrap(size) {}

    static void OnProgress(int32_t stream, uint32_t total, int32_t position, void* user);
    State Snapshot() const;

private:
    void Report(uint32_t total, int32_t position);

    mutable std::mutex m_lock;  // guards m_state and m_unwrap
    State m_state;
    ProgressUnwrap m_unwrap;
};
