// Configuration types of the client and the network library's configuration
// commands with the records they exchange (NetIpConfig is the library's own).
#pragma once

#include "control/ToUtf8.h"

#include <NetSDK.h>
#include <pexa_adapter.h>

#include <cstdint>

namespace control {

// Client configuration types.
constexpr int32_t kConfigChannelNames = PEXA_CONFIG_CHANNEL_NAMES;
constexpr int32_t kConfigAudioFormat = PEXA_CONFIG_AUDIO_FORMAT;
constexpr int32_t kConfigNetwork = PEXA_CONFIG_NETWORK;

// Network library configuration commands.
constexpr int32_t kCapabilityCommand = 9;     // CapabilityRecord
constexpr int32_t kNetIpConfigCommand = 20;   // NetIpConfig
constexpr int32_t kChannelNamesCommand = 31;  // ChannelNamesRecord
constexpr int32_t kNetFlagsCommand = 37;      // NetFlagsRecord

constexpr int32_t kAllChannels = -1;
constexpr int32_t kChannelNamesTimeoutMs = 1000;
constexpr int32_t kWriteTimeoutMs = 1000;
constexpr int32_t kUnboundedTimeoutMs = -1;

constexpr int32_t kChannelNameCount = 32;

// Command 31: one name per channel in the device's code page.
struct ChannelNamesRecord {
    char names[kChannelNameCount][kAnsiNameSize];
};

// Command 9: only byte 16 is used; nonzero says command 37 is available.
struct CapabilityRecord {
    uint8_t reserved0[16];
    uint8_t netFlagsAvailable;  // 16
    uint8_t reserved17[127];
};

// Command 37: four entries whose first byte is a flag.
struct NetFlagsEntry {
    uint8_t flag;
    uint8_t reserved1[32];
};

constexpr int32_t kNetFlagsCount = 4;

struct NetFlagsRecord {
    NetFlagsEntry entries[kNetFlagsCount];
};

static_assert(sizeof(ChannelNamesRecord) == 2048, "command 31 record is 2,048 bytes");
static_assert(sizeof(CapabilityRecord) == 144, "command 9 record is read into 144 bytes");
static_assert(offsetof(CapabilityRecord, netFlagsAvailable) == 16, "command 9 byte 16");
static_assert(sizeof(NetFlagsEntry) == 33, "command 37 entry is 33 bytes");
static_assert(sizeof(NetFlagsRecord) == 132, "command 37 record is 132 bytes");
static_assert(sizeof(NetIpConfig) == 144, "command 20 record is 144 bytes");

}  // namespace control
