// The simulated devices' answers to configuration reads and writes, PTZ
// commands and the network search.
#pragma once

#include <cstdint>

namespace netsdk {

class DeviceDirectory;
class LoginTable;

class SimControlRequests {
public:
    SimControlRequests(const DeviceDirectory& devices, const LoginTable& logins);

    // The device's record of `command` for a login in force: 1 with the byte
    // count in `returned`, or 0 with a count of 0 (no such login or record,
    // or a buffer too small). Channels are not checked; the timeout is not
    // needed, as devices answer at once.
    int32_t GetConfig(int32_t login, int32_t command, void* buffer, uint32_t size, int32_t* returned);
    // Replaces a writable record (commands 20 and 37): 1, or 0 as above.
    int32_t SetConfig(int32_t login, int32_t command, const void* buffer, uint32_t size);
    // Accepts library commands 0 to 30 for a login in force and keeps them
    // in the device's PTZ state: 1, or 0.
    int32_t PtzControl(int32_t login, int32_t channel, int32_t command, int32_t value1, int32_t value2,
                       int32_t value3, int32_t stop);
    // Every simulated device's NetIpConfig, in device-file order, as many as
    // fit: 1 with the bytes filled in `bytes`, or 0 for no buffer.
    int32_t SearchDevice(char* buffer, int32_t size, int32_t* bytes);

private:
    const DeviceDirectory& m_devices;
    const LoginTable& m_logins;
};

}  // namespace netsdk
