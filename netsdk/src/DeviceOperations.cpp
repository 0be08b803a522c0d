/*
 * Forwards each per-device request to the one SimControlRequests object built from the given
 * directory and login table, and hands its result back unchanged.
 */
#include "DeviceOperations.h"

namespace netsdk {

DeviceOperations::DeviceOperations(const DeviceDirectory& devices, const LoginTable& logins)
    : m_control(devices, logins) {}

// The channel parameter is unnamed and goes no further: a configuration read is chosen by login
// and command alone. SetConfig drops it the same way.
int32_t DeviceOperations::GetConfig(int32_t login, int32_t command, int32_t, void* buffer, uint32_t size,
                                    int32_t* returned) {
    return m_control.GetConfig(login, command, buffer, size, returned);
}

int32_t DeviceOperations::SetConfig(int32_t login, int32_t command, int32_t, const void* buffer, uint32_t size) {
    return m_control.SetConfig(login, command, buffer, size);
}

int32_t DeviceOperations::PtzControl(int32_t login, int32_t channel, int32_t command, int32_t value1,
                                     int32_t value2, int32_t value3, int32_t stop) {
    return m_control.PtzControl(login, channel, command, value1, value2, value3, stop);
}

int32_t DeviceOperations::SearchDevice(char* buffer, int32_t size, int32_t* bytes) {
    return m_control.SearchDevice(buffer, size, bytes);
}

}  // namespace netsdk
