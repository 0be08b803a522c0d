// What a live view or playback delivered, as one line of figures.
#pragma once

#include "FrameCounter.h"

#include <chrono>
#include <string>

namespace streamfigures {

// "75 frames (3 key frames), 75 audio frames, 25.0 frames/s, 412 kbit/s, 704x576";
// the rates count from `start` to the latest data, so a stream that went
// quiet before the end is not averaged down.
std::string Describe(const FrameCounter::Counts& counts, std::chrono::steady_clock::time_point start);

}  // namespace streamfigures
