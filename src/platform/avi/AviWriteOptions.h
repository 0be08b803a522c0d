// How the RIFF/AVI layer lays out and refreshes a file it writes.
#pragma once

#include <cstdint>

namespace platform::avi {

// Milliseconds on a clock that never goes back.
using AviClock = uint64_t (*)();
uint64_t SteadyClockMilliseconds();

struct AviWriteOptions {
    // The largest size of one RIFF part, its index included. A file that
    // grows past it goes on in OpenDML form (AVIX parts with ix## indexes).
    // A part always takes at least one chunk; values are capped at 2 GiB.
    uint64_t riffSwitchSize = uint64_t(1) << 30;
    // The header counts and sizes on disk are brought up to date whenever
    // this many bytes or milliseconds have gone by since the last time, so
    // a file whose writer dies is readable up to that point.
    uint64_t refreshBytes = uint64_t(4) << 20;
    uint64_t refreshMilliseconds = 2000;
    AviClock clock = &SteadyClockMilliseconds;
};

}  // namespace platform::avi
