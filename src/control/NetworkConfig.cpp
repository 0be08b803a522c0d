/*
 * Translates between the client's network settings and the device's records. Reading gathers the
 * device's answers in local records and fills the client's structure only at the end. Writing goes
 * the other way as read, change, write back, so whatever the client's structure does not carry
 * keeps the device's current value.
 */
#include "control/NetworkConfig.h"

#include "control/ConfigRecords.h"
#include "control/ParseDottedQuad.h"
#include "platform/DottedQuadText.h"

#include <cstddef>
#include <cstring>

namespace control {

namespace {

static_assert(sizeof(DeviceNetConfig::addressA) >= platform::kDottedQuadSize, "room for a dotted quad");
static_assert(sizeof(DeviceNetConfig::text) == sizeof(NetIpConfig::text), "text fields match");
// StoreText writes its NUL one byte past a full 32-byte text, so the record must have a byte
// there.
static_assert(offsetof(NetIpConfig, text) + sizeof(NetIpConfig::text) + 1 <= sizeof(NetIpConfig),
              "the text and its NUL stay inside the record");

void StoreAddress(const char (&text)[20], uint8_t (&address)[4]) {
    // Text with fewer than three dots parses to 0, so it is stored as 0.0.0.0.
    const uint32_t parsed = ParseDottedQuad(text, sizeof text);
    std::memcpy(address, &parsed, sizeof address);
}

// The client's text, at most the field's 32 bytes, with a NUL after it.
void StoreText(const char (&text)[32], char* target) {
    // The client's text may fill all 32 bytes without a NUL, so the search for its end is bounded.
    const size_t length = strnlen(text, sizeof text);
    std::memcpy(target, text, length);
    target[length] = '\0';
}

// The field names differ between the two sides: value92 pairs with value80 and value96 with
// value88. ApplyClientConfig must keep the same pairs in reverse.
void FillClientConfig(const NetIpConfig& ip, const NetFlagsRecord& flags, DeviceNetConfig& config) {
    config.value100 = 1;
    platform::FormatDottedQuad(ip.addressC, config.addressC);
    platform::FormatDottedQuad(ip.addressA, config.addressA);
    platform::FormatDottedQuad(ip.addressB, config.addressB);
    std::memcpy(config.text, ip.text, sizeof config.text);
    config.value92 = ip.value80;
    config.value96 = ip.value88;
    for (int32_t i = 0; i < kNetFlagsCount; ++i) config.flags[i] = flags.entries[i].flag;
}

void ApplyClientConfig(const DeviceNetConfig& config, NetIpConfig& ip) {
    StoreAddress(config.addressC, ip.addressC);
    StoreAddress(config.addressA, ip.addressA);
    StoreAddress(config.addressB, ip.addressB);
    // The target is reached from the start of the record, not through the text field, because the
    // NUL may land just after that field.
    StoreText(config.text, reinterpret_cast<char*>(&ip) + offsetof(NetIpConfig, text));
    ip.value80 = config.value92;
    ip.value88 = config.value96;
}

// Reads ask for all channels; only the writes in WriteNetworkConfig name one.
int32_t ReadCommand(int32_t login, int32_t command, void* record, uint32_t size, int32_t timeoutMs) {
    int32_t returned = 0;  // the library's byte count is not needed
    return NETSDK_GetConfig(login, command, kAllChannels, record, size, &returned, timeoutMs);
}

}  // namespace

bool ReadNetworkConfig(int32_t login, int32_t timeoutMs, DeviceNetConfig& config) {
    NetIpConfig ip{};
    if (ReadCommand(login, kNetIpConfigCommand, &ip, sizeof ip, timeoutMs) <= 0) return false;
    CapabilityRecord capability{};
    if (ReadCommand(login, kCapabilityCommand, &capability, sizeof capability, timeoutMs) <= 0) return false;
    // Starts as zeros, so the client gets four zero flags when command 37 is not available.
    NetFlagsRecord flags{};
    // Its result is not needed: a failed read leaves the flags as read so far.
    if (capability.netFlagsAvailable != 0) ReadCommand(login, kNetFlagsCommand, &flags, sizeof flags, timeoutMs);
    FillClientConfig(ip, flags, config);
    return true;
}

bool WriteNetworkConfig(int32_t login, int32_t channel, const DeviceNetConfig& config) {
    NetIpConfig ip{};
    // ApplyClientConfig changes only some fields, so the current record is needed as the base for
    // the rest.
    if (ReadCommand(login, kNetIpConfigCommand, &ip, sizeof ip, kUnboundedTimeoutMs) == 0) return false;
    ApplyClientConfig(config, ip);
    NETSDK_SetConfig(login, kNetIpConfigCommand, channel, &ip, sizeof ip, kWriteTimeoutMs);

    NetFlagsRecord flags{};
    // By now the command 20 record has been sent, so a device that does not answer command 37
    // still counts as written.
    if (ReadCommand(login, kNetFlagsCommand, &flags, sizeof flags, kWriteTimeoutMs) == 0) return true;
    // Only the first byte of each 33-byte entry changes; the other 32 go back as they were read.
    for (int32_t i = 0; i < kNetFlagsCount; ++i) flags.entries[i].flag = config.flags[i];
    NETSDK_SetConfig(login, kNetFlagsCommand, channel, &flags, sizeof flags, kWriteTimeoutMs);
    return true;
}

}  // namespace control
