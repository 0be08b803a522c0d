/*
 * Turns disconnection notices and device message records into client callbacks. The two free
 * functions recover the manager from the user value and forward to its Dispatch methods, letting
 * no exception out to the network library. Each dispatch holds a Call from its CallbackSlot until
 * it returns, so replacing a callback from outside client code waits for deliveries to the old
 * one.
 */
#include "frame/DeviceEvents.h"

#include "frame/CDeviceManager.h"

#include <cstring>

namespace {

// Layout of a device message record as the network library hands it over.
constexpr uint32_t kChannelOffset = 0;
constexpr uint32_t kKindOffset = 4;
constexpr uint32_t kStatusOffset = 8;
// The status at offset 8 is one byte, so 9 bytes cover all three fields.
constexpr uint32_t kMinimumRecordLength = 9;

// Copies the bytes because a record need not be aligned for int32_t; the value is read in host
// byte order.
int32_t ReadInt32(const uint8_t* bytes) {
    int32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

}  // namespace

void OnDisconnect(int32_t login, const char* address, int32_t port, void* user) {
    try {
        if (auto manager = CDeviceManager::FromUser(user)) manager->DispatchDisconnect(login, address, port);
    } catch (...) {
    }
}

bool OnDeviceMessage(int32_t login, const char* record, uint32_t length, void* user) {
    try {
        if (auto manager = CDeviceManager::FromUser(user))
            manager->DispatchDeviceMessage(login, reinterpret_cast<const uint8_t*>(record), length);
    } catch (...) {
    }
    return true;
}

void CDeviceManager::SetMessageCallback(int32_t kind, void* callback, void* user) {
    // Other kinds change nothing.
    if (kind == PEXA_CALLBACK_MESSAGE)
        m_messageCallback.Set(reinterpret_cast<DeviceMessageCallback>(callback), user);
    else if (kind == PEXA_CALLBACK_DISCONNECT)
        m_disconnectCallback.Set(reinterpret_cast<DisconnectCallback>(callback), user);
}

void CDeviceManager::DispatchDisconnect(int32_t login, const char* address, int32_t port) {
    CallbackSlot<DisconnectCallback>::Call call(m_disconnectCallback);
    if (call) call(login, address, port);
}

void CDeviceManager::DispatchDeviceMessage(int32_t login, const uint8_t* record, uint32_t length) {
    CallbackSlot<DeviceMessageCallback>::Call call(m_messageCallback);
    if (!call) return;
    // Device data that lies about its length or channel is never read past
    // its end nor written outside the table.
    if (record == nullptr || length < kMinimumRecordLength) return;
    const int32_t channel = ReadInt32(record + kChannelOffset);
    const DeviceEventRoute route = RouteDeviceEvent(ReadInt32(record + kKindOffset));
    if (!route.delivered || channel < 0 || channel >= ChannelStateTable::kChannels) return;

    uint8_t status[ChannelStateTable::kChannels];
    {
        // The block is copied under the lock and delivered after its release, so the client never
        // runs with m_stateLock held.
        QMutexLocker locker(&m_stateLock);
        ChannelStateTable& table = m_channelStates[login];
        // Example: kind 4 on channel 5 writes blocks[0][5], and the client gets message code 1
        // with all 32 bytes of block 0.
        table.blocks[route.block][channel] = record[kStatusOffset];
        std::memcpy(status, table.blocks[route.block], sizeof status);
    }
    call(login, route.messageCode, status, static_cast<int32_t>(sizeof status));
}
