// The client's playback controls as commands of the network library.
#pragma once

#include <cstdint>

struct PlaybackCommand {
    int32_t command = 0;
    int32_t value = 0;
};

namespace playback {

constexpr int32_t kPause = 0;
constexpr int32_t kResume = 1;
constexpr int32_t kSeek = 2;
constexpr int32_t kFaster = 3;
constexpr int32_t kSlower = 4;
constexpr int32_t kNoSeekValue = -1;

// Control code 1 speeds up, every other code slows down.
inline PlaybackCommand ForControlCode(int32_t code, int32_t value) {
    return {code == 1 ? kFaster : kSlower, value};
}

inline PlaybackCommand ForPause(bool pause) { return {pause ? kPause : kResume, 0}; }

// The target is in one value and -1 in the other; false when neither is -1.
inline bool ForSeek(int32_t first, int32_t second, PlaybackCommand& command) {
    if (second == kNoSeekValue) {
        command = {kSeek, first};
        return true;
    }
    if (first == kNoSeekValue) {
        command = {kSeek, second};
        return true;
    }
    return false;
}

}  // namespace playback
