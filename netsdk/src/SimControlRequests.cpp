/*
 * Answers configuration, PTZ and search requests from the state the simulated devices share.
 * Requests for a login first resolve it to a copy of its device, whose shared state then does the
 * locking and the work. The search needs no login and goes through the whole directory.
 */
#include "SimControlRequests.h"

#include "DeviceDirectory.h"
#include "LoginTable.h"

#include <cstring>

namespace netsdk {

namespace {

constexpr int32_t kDone = 1;
constexpr int32_t kNotDone = 0;
constexpr int32_t kLastPtzCommand = 30;

void WriteCount(int32_t* count, int32_t value) {
    if (count != nullptr) *count = value;
}

}  // namespace

SimControlRequests::SimControlRequests(const DeviceDirectory& devices, const LoginTable& logins)
    : m_devices(devices), m_logins(logins) {}

int32_t SimControlRequests::GetConfig(int32_t login, int32_t command, void* buffer, uint32_t size,
                                      int32_t* returned) {
    // The count is cleared before any check, so a failed read never leaves the caller's old value
    // in place.
    WriteCount(returned, 0);
    const std::optional<SimDevice> device = m_logins.DeviceOf(login);
    if (!device) return kNotDone;
    // No record has a length of 0, so 0 can stand for every refusal.
    const uint32_t length = device->state->ReadRecord(command, buffer, size);
    if (length == 0) return kNotDone;
    WriteCount(returned, static_cast<int32_t>(length));
    return kDone;
}

int32_t SimControlRequests::SetConfig(int32_t login, int32_t command, const void* buffer, uint32_t size) {
    const std::optional<SimDevice> device = m_logins.DeviceOf(login);
    if (!device) return kNotDone;
    return device->state->WriteRecord(command, buffer, size) ? kDone : kNotDone;
}

int32_t SimControlRequests::PtzControl(int32_t login, int32_t channel, int32_t command, int32_t value1,
                                       int32_t value2, int32_t value3, int32_t stop) {
    if (command < 0 || command > kLastPtzCommand) return kNotDone;
    const std::optional<SimDevice> device = m_logins.DeviceOf(login);
    if (!device) return kNotDone;
    device->state->RecordPtz(channel, command, value1, value2, value3, stop);
    return kDone;
}

int32_t SimControlRequests::SearchDevice(char* buffer, int32_t size, int32_t* bytes) {
    WriteCount(bytes, 0);
    if (buffer == nullptr || size < 0) return kNotDone;
    // Only whole records are written: with records of 144 bytes, a size of 300 gives room for 2
    // and a count of 288. A size below 144 still succeeds, with a count of 0.
    const size_t room = static_cast<size_t>(size) / sizeof(NetIpConfig);
    size_t filled = 0;
    for (const SimDevice& device : m_devices.All()) {
        if (filled == room) break;
        const NetIpConfig config = device.state->IpConfig();
        // The caller's buffer is plain bytes of unknown alignment, so the record is copied in
        // rather than assigned through a cast pointer.
        std::memcpy(buffer + filled * sizeof config, &config, sizeof config);
        ++filled;
    }
    WriteCount(bytes, static_cast<int32_t>(filled * sizeof(NetIpConfig)));
    return kDone;
}

}  // namespace netsdk
