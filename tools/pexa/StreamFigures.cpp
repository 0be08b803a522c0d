/*
 * Turns a counter's totals into one line of text, averaging them over the time from the start to
 * the latest data.
 */
#include "StreamFigures.h"

#include "Console.h"
#include "Sizes.h"

namespace streamfigures {

std::string Describe(const FrameCounter::Counts& counts, std::chrono::steady_clock::time_point start) {
    // Without any frame the time is set to 0, and both rates then come out as 0 instead of being
    // divided by it.
    const double seconds = counts.videoFrames + counts.audioFrames == 0
                               ? 0
                               : std::chrono::duration<double>(counts.lastData - start).count();
    const double frameRate = seconds > 0 ? static_cast<double>(counts.videoFrames) / seconds : 0;
    // Bytes times 8 are bits: 100000 bytes in 2 seconds give 400000, printed as "400 kbit/s".
    const double bitRate = seconds > 0 ? static_cast<double>(counts.videoBytes + counts.audioBytes) * 8 / seconds : 0;
    std::string text = console::Format("%llu frames (%llu key frames), %llu audio frames, %.1f frames/s, %s",
                                       static_cast<unsigned long long>(counts.videoFrames),
                                       static_cast<unsigned long long>(counts.keyFrames),
                                       static_cast<unsigned long long>(counts.audioFrames), frameRate,
                                       sizes::BitRate(bitRate).c_str());
    if (counts.width > 0 && counts.height > 0) text += console::Format(", %dx%d", counts.width, counts.height);
    return text;
}

}  // namespace streamfigures
