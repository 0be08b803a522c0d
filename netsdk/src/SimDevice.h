// One simulated device as the device file describes it.
#pragma once

#include "DeviceContent.h"
#include "SimDeviceState.h"

#include <NetSDK.h>

#include <cstdint>
#include <memory>
#include <string>

namespace netsdk {

struct SimDevice {
    std::string name;
    std::string address;
    uint16_t port = 0;
    std::string user;
    std::string password;
    NetDeviceInfo info{};  // what a log-in reports: zero but for the device's words
    // Settings and PTZ state, shared by every copy of the device.
    std::shared_ptr<SimDeviceState> state = std::make_shared<SimDeviceState>();
    // Channels, live media and recordings; null: `info.channelCount` channels
    // without media.
    std::shared_ptr<const DeviceContent> content;
};

}  // namespace netsdk
