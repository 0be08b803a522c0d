// Per-device requests: configuration, PTZ and the network search, answered
// by the simulated devices (SimControlRequests). File search and downloads
// are RecordOperations' and StreamOperations'.
#pragma once

#include "SimControlRequests.h"

#include <NetSDK.h>

#include <cstdint>

namespace netsdk {

class DeviceOperations {
public:
    DeviceOperations(const DeviceDirectory& devices, const LoginTable& logins);

    int32_t GetConfig(int32_t login, int32_t command, int32_t channel, void* buffer, uint32_t size,
                      int32_t* returned);
    int32_t SetConfig(int32_t login, int32_t command, int32_t channel, const void* buffer, uint32_t size);
    int32_t PtzControl(int32_t login, int32_t channel, int32_t command, int32_t value1, int32_t value2,
                       int32_t value3, int32_t stop);
    int32_t SearchDevice(char* buffer, int32_t size, int32_t* bytes);

private:
    SimControlRequests m_control;
};

}  // namespace netsdk
