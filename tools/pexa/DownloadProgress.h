// Target of a download's progress callback. The adapter reports the bytes
// received after every frame it wrote, -2 when the disk is full and -1 when
// the device has gone silent; a download written by the network library
// reports its own bytes written and -2 when a write failed.
#pragma once

#include <cstdint>
#include <mutex>

class DownloadProgress {
public:
    struct State {
        uint32_t total = 0;
        uint32_t position = 0;
        uint64_t reports = 0;   // every call, so a caller sees when they stop coming
        bool complete = false;  // position reached the total
        bool stalled = false;   // -1
        bool diskFull = false;  // -2
    };

    static void OnProgress(int32_t stream, uint32_t total, int32_t position, void* user);
    State Snapshot() const;

private:
    void Report(uint32_t total, int32_t position);

    mutable std::mutex m_lock;  // guards m_state
    State m_state;
};
