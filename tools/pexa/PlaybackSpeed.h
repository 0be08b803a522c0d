// Playback speed as the user writes it ("4" or "4x" for four times,
// "1/4" for a quarter) and as the adapter's control takes it: code 1 makes
// playback 2^n times faster, any other code 1/2^n times slower.
#pragma once

#include <cstdint>
#include <string>

struct PlaybackSpeed {
    static constexpr int32_t kFasterCode = 1;
    static constexpr int32_t kSlowerCode = 0;
    static constexpr int32_t kMaxExponent = 4;

    int32_t code = kFasterCode;
    int32_t exponent = 0;

    // Throws CliFailure (usage) unless the text is 1, 2, 4, 8, 16 (with an
    // optional "x") or 1/2, 1/4, 1/8, 1/16.
    static PlaybackSpeed Parse(const std::string& text);
    std::string ToString() const;
};
