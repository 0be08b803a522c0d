// Configuration type 22: the device's network settings (commands 20, 9 and
// 37) as the client's DeviceNetConfig.
#pragma once

#include <pexa_adapter.h>

#include <cstdint>

namespace control {

// Fills `config` from commands 20 and 9, and from 37 when command 9 says it
// is available. Reports false, with `config` untouched, when 20 or 9 fails.
bool ReadNetworkConfig(int32_t login, int32_t timeoutMs, DeviceNetConfig& config);

// Changes the fields of the device's current command-20 and command-37
// records that `config` holds and writes them to `channel`. Reports false
// only when the current command-20 record cannot be read.
bool WriteNetworkConfig(int32_t login, int32_t channel, const DeviceNetConfig& config);

}  // namespace control
