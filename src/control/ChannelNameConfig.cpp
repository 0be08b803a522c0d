/*
 * Fetches the names into a local record first, so the client's table is written only after a
 * successful read. The record then goes out whole or is converted name by name, with one code page
 * converter serving all 32 names.
 */
#include "control/ChannelNameConfig.h"

#include "control/ConfigRecords.h"
#include "control/ToUtf8.h"
#include "platform/AnsiCodePage.h"

#include <pexa_adapter.h>

#include <cstddef>
#include <cstring>

namespace control {

// The loop below steps through the table by this size, 132 bytes, so entry 2 starts at byte 264.
static_assert(sizeof(ChannelNameEntry) == 4 + kUtf8NameSize, "entry holds an index and a name");

bool ReadChannelNames(int32_t login, int32_t channel, void* table, bool raw) {
    ChannelNamesRecord record{};
    int32_t returned = 0;
    if (NETSDK_GetConfig(login, kChannelNamesCommand, channel, &record, sizeof record, &returned,
                         kChannelNamesTimeoutMs) == 0)
        return false;
    if (raw) {
        std::memcpy(table, &record, sizeof record);
        return false;  // the raw copy is reported as not filled
    }
    platform::AnsiCodePage codePage;
    auto* entries = static_cast<char*>(table);
    for (int32_t i = 0; i < kChannelNameCount; ++i) {
        char* entry = entries + static_cast<size_t>(i) * sizeof(ChannelNameEntry);
        // Copied bytewise, as the client's table need not be aligned for an int32_t.
        std::memcpy(entry + offsetof(ChannelNameEntry, index), &i, sizeof i);
        ToUtf8(codePage, record.names[i], entry + offsetof(ChannelNameEntry, name));
    }
    return true;
}

}  // namespace control
