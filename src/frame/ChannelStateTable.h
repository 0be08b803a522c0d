// Last status byte reported by each channel of one logged-in device: six
// blocks of 32 bytes, byte c of a block belonging to channel c.
#pragma once

#include <cstdint>

struct ChannelStateTable {
    static constexpr int kChannels = 32;
    static constexpr int kBlocks = 6;
    uint8_t blocks[kBlocks][kChannels] = {};
};
static_assert(sizeof(ChannelStateTable) == 192, "ChannelStateTable is 192 bytes");

// How a device event kind reaches the client: its message code and the block
// that keeps its status.
struct DeviceEventRoute {
    bool delivered;
    int32_t messageCode;
    int block;
};

inline DeviceEventRoute RouteDeviceEvent(int32_t kind) {
    switch (kind) {
    case 1:
    case 2: return {true, 0, 1};
    case 4: return {true, 1, 0};
    case 5: return {true, 3, 2};
    case 6: return {true, 2, 3};
    default: return {false, 0, 0};
    }
}
