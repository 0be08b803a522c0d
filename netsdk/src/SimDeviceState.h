// What a simulated device keeps between requests: its configuration records
// (commands 9, 20, 31 and 37) and the PTZ commands it accepted. Shared by
// every copy of the device, so a write through one log-in is what the next
// read, log-in or network search sees.
#pragma once

#include <NetSDK.h>
#include <NetSDKControl.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace netsdk {

class SimDeviceState {
public:
    // Configuration commands a device answers.
    static constexpr int32_t kCapabilityCommand = 9;     // 144 bytes; byte 16: command 37 offered
    static constexpr int32_t kNetIpConfigCommand = 20;   // NetIpConfig
    static constexpr int32_t kChannelNamesCommand = 31;  // 32 names of 64 bytes
    static constexpr int32_t kNetFlagsCommand = 37;      // 4 entries of 33 bytes, flag first

    static constexpr size_t kChannelNames = 32;
    static constexpr size_t kChannelNameSize = 64;
    static constexpr size_t kNetFlags = 4;

    // Set-up from the device file.
    void SetNetIpConfig(const NetIpConfig& config);
    // Raw name bytes in the device's code page, at most kChannelNameSize.
    void SetChannelName(size_t channel, const char* bytes, size_t length);
    // Offers command 37 with these flags.
    void SetNetFlags(const uint8_t (&flags)[kNetFlags]);

    // The record of `command` copied to the start of `buffer`; its size, or
    // 0 when the device has no such record or it does not fit in `size`.
    uint32_t ReadRecord(int32_t command, void* buffer, uint32_t size) const;
    // Replaces the record of a writable command (20, 37 when offered); false
    // for any other command or a buffer smaller than the record.
    bool WriteRecord(int32_t command, const void* buffer, uint32_t size);

    NetIpConfig IpConfig() const;

    void RecordPtz(int32_t channel, int32_t command, int32_t value1, int32_t value2, int32_t value3, int32_t stop);
    NetPtzState Ptz() const;

private:
    static constexpr size_t kCapabilitySize = 144;
    static constexpr size_t kNetFlagsAvailableByte = 16;
    static constexpr size_t kNetFlagsEntrySize = 33;
    static constexpr size_t kNetFlagsSize = kNetFlags * kNetFlagsEntrySize;

    // The bytes and size of the record of a command the device answers
    // (const or not as `state` is); null for any other. The caller holds m_lock.
    template <typename State>
    static auto RecordOf(State& state, int32_t command);

    // Guards every member below: several log-ins to one device read and
    // write it from their own client threads.
    mutable std::mutex m_lock;
    NetIpConfig m_ipConfig{};
    uint8_t m_capability[kCapabilitySize] = {};
    uint8_t m_netFlags[kNetFlagsSize] = {};
    char m_channelNames[kChannelNames][kChannelNameSize] = {};
    NetPtzState m_ptz{};
};

}  // namespace netsdk
