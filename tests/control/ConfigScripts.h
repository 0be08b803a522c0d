// Scripting the network library's configuration reads and finding its
// configuration calls in the journal.
#pragma once

#include "support/NetLibFixture.h"

#include <vector>

namespace testsupport {

constexpr int32_t kGetConfig = 11;
constexpr int32_t kSetConfig = 12;

// One answer of the get-configuration call for `command`.
inline void ScriptConfigRead(int32_t command, int32_t result, const void* out = nullptr, uint32_t size = 0) {
    NetScript script{};
    script.ordinal = kGetConfig;
    script.command = command;
    script.times = 1;
    script.result = result;
    script.out = out;
    script.outSize = size;
    NETCTL_Script(&script);
}

// Configuration calls of one ordinal (11 or 12) for one command, in order.
inline std::vector<NetJournalEntry> ConfigCalls(int32_t ordinal, int32_t command) {
    std::vector<NetJournalEntry> calls;
    for (const NetJournalEntry& entry : JournalOf(ordinal))
        if (entry.args[1] == command) calls.push_back(entry);
    return calls;
}

}  // namespace testsupport
