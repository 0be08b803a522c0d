// One journalled operation call in compact form; expanded into the fixed
// NetJournalEntry only when a test reads it.
#pragma once

#include <NetSDKControl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace netsdk {

struct JournalRecord {
    uint64_t sequence = 0;
    int32_t ordinal = 0;
    int32_t argCount = 0;
    std::array<int64_t, NETCTL_MAX_ARGS> args{};
    std::vector<std::string> texts;     // at most NETCTL_MAX_TEXTS, each shorter than NETCTL_TEXT_SIZE
    std::vector<uint8_t> record;        // at most NETCTL_RECORD_SIZE bytes
    int32_t result = 0;
};

}  // namespace netsdk
