// Configuration type 1: the device's channel names as the client's table of
// ChannelNameEntry records.
#pragma once

#include <cstdint>

namespace control {

// Reads command 31 for `channel` and fills the client's 32-entry table in
// `table`; with `raw`, copies the device's 2,048-byte record instead and
// reports false. A failed read reports false and leaves `table` untouched.
bool ReadChannelNames(int32_t login, int32_t channel, void* table, bool raw);

}  // namespace control
