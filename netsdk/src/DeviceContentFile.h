// Reads what a device of the device file holds: channels, live media and
// recordings (format in netsdk/DEVICES.md).
#pragma once

#include "DeviceContent.h"

#include <NetSDK.h>

#include <memory>
#include <string>

class QJsonObject;

namespace netsdk {

class MediaCache;

// The content of `device`, or null with the reason in `error` when it breaks
// the format. The device has `info.channelCount` analogue channels followed
// by `info.ipChannelCount` IP channels, of which a channel list describes the
// first; without a "channelCount" key the list sets it.
std::shared_ptr<const DeviceContent> ReadDeviceContent(const QJsonObject& device, NetDeviceInfo& info,
                                                       MediaCache& media, std::string& error);

}  // namespace netsdk
