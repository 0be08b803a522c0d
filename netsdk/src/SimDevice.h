// One simulated device as the device file describes it.
#pragma once

#include "DeviceContent.h"
#include "SimDeviceState.h"

#include <NetSDK.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace netsdk {

// A message the device sends on its own while a login's message channel is
// open: a NetAlarmInfo record, first `afterSeconds` after the channel opened,
// then every `everySeconds` (0: once).
struct ScheduledMessage {
    int32_t channel = 0;
    int32_t kind = 0;
    uint8_t status = 0;
    double afterSeconds = 0;
    double everySeconds = 0;
};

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
    std::vector<ScheduledMessage> messages;
    // Seconds from the first log-in to the device's own disconnection; 0: never.
    double disconnectAfterSeconds = 0;
    // Set once the disconnection is scheduled; shared by every copy of the device.
    std::shared_ptr<std::atomic<bool>> disconnectScheduled = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace netsdk
