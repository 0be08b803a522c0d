/*
 * Holds a device's configuration records and last PTZ command, and copies them in and out under
 * one lock. Set-up calls fill the records, after which reads and writes find a record's bytes by
 * its command number. Since each copy is made whole under the lock, a reader never sees half of a
 * write.
 */
#include "SimDeviceState.h"

#include <algorithm>
#include <cstring>

namespace netsdk {

// The record is copied out byte for byte, so its layout is part of what clients receive.
static_assert(sizeof(NetIpConfig) == 144, "command 20 record");

void SimDeviceState::SetNetIpConfig(const NetIpConfig& config) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_ipConfig = config;
}

void SimDeviceState::SetChannelName(size_t channel, const char* bytes, size_t length) {
    if (channel >= kChannelNames) return;
    std::lock_guard<std::mutex> guard(m_lock);
    // Clearing first removes the tail of a longer earlier name. A name of 64 bytes fills its field
    // and has no NUL after it.
    std::memset(m_channelNames[channel], 0, kChannelNameSize);
    std::memcpy(m_channelNames[channel], bytes, std::min(length, kChannelNameSize));
}

void SimDeviceState::SetNetFlags(const uint8_t (&flags)[kNetFlags]) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The flags go to bytes 0, 33, 66 and 99 of the 132-byte record; the other bytes of each entry
    // stay as they are.
    for (size_t i = 0; i < kNetFlags; ++i) m_netFlags[i * kNetFlagsEntrySize] = flags[i];
    m_capability[kNetFlagsAvailableByte] = 1;
}

// One body serves the const read and the writing caller: Bytes takes its constness from the state,
// so a const state cannot yield writable bytes.
template <typename State>
auto SimDeviceState::RecordOf(State& state, int32_t command) {
    using Bytes = decltype(&state.m_capability[0]);
    struct Record {
        Bytes bytes;
        size_t length;
    };
    auto bytesOf = [](auto& member) { return reinterpret_cast<Bytes>(&member); };
    switch (command) {
    case kCapabilityCommand: return Record{bytesOf(state.m_capability), sizeof state.m_capability};
    case kNetIpConfigCommand: return Record{bytesOf(state.m_ipConfig), sizeof state.m_ipConfig};
    case kChannelNamesCommand: return Record{bytesOf(state.m_channelNames), sizeof state.m_channelNames};
    case kNetFlagsCommand:
        // The capability record decides whether command 37 exists. Clients cannot write that
        // record, so only SetNetFlags can turn the command on.
        if (state.m_capability[kNetFlagsAvailableByte] != 0)
            return Record{bytesOf(state.m_netFlags), sizeof state.m_netFlags};
        return Record{nullptr, 0};
    default: return Record{nullptr, 0};
    }
}

uint32_t SimDeviceState::ReadRecord(int32_t command, void* buffer, uint32_t size) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto record = RecordOf(*this, command);
    // A larger buffer is accepted and its bytes past the record are left untouched.
    if (record.bytes == nullptr || buffer == nullptr || size < record.length) return 0;
    std::memcpy(buffer, record.bytes, record.length);
    return static_cast<uint32_t>(record.length);
}

bool SimDeviceState::WriteRecord(int32_t command, const void* buffer, uint32_t size) {
    // RecordOf also finds the capability and channel-name records, so read-only commands have to
    // be turned away here.
    if (command != kNetIpConfigCommand && command != kNetFlagsCommand) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    const auto record = RecordOf(*this, command);
    if (record.bytes == nullptr || buffer == nullptr || size < record.length) return false;
    std::memcpy(record.bytes, buffer, record.length);
    return true;
}

NetIpConfig SimDeviceState::IpConfig() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ipConfig;
}

void SimDeviceState::RecordPtz(int32_t channel, int32_t command, int32_t value1, int32_t value2, int32_t value3,
                               int32_t stop) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The count rises with each command, which lets a reader tell a repeated command from no new
    // one; the other fields keep only the latest.
    m_ptz.count += 1;
    m_ptz.channel = channel;
    m_ptz.command = command;
    m_ptz.value1 = value1;
    m_ptz.value2 = value2;
    m_ptz.value3 = value3;
    m_ptz.stop = stop;
}

NetPtzState SimDeviceState::Ptz() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_ptz;
}

}  // namespace netsdk
