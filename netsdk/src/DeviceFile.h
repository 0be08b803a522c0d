// Reads the JSON device file (format in netsdk/DEVICES.md).
#pragma once

#include "SimDevice.h"

#include <NetSDKControl.h>

#include <QString>

#include <optional>
#include <string>
#include <vector>

class QByteArray;

namespace netsdk {

// What a device file holds: its devices and, when it has them, the delivery
// settings and the handle reuse to apply at load.
struct DeviceFileContents {
    std::vector<SimDevice> devices;
    std::optional<NetDeliverySettings> delivery;
    std::optional<bool> reuseHandles;
};

// The contents of a device file, or nothing when it cannot be read or is not
// valid; then `refusal`, if given, receives why (naming the key). Media paths
// are relative to `baseDirectory` (empty: the current directory).
std::optional<DeviceFileContents> ReadDeviceFileContents(const char* path, std::string* refusal = nullptr);
std::optional<DeviceFileContents> ParseDeviceFileContents(const QByteArray& json,
                                                          const QString& baseDirectory = QString(),
                                                          std::string* refusal = nullptr);

// The devices of the file, or nothing when it cannot be read or is not a
// valid device file.
std::optional<std::vector<SimDevice>> ReadDeviceFile(const char* path);

// The devices of a device file's text, or nothing when it is not valid.
// Media paths are relative to `baseDirectory` (empty: the current directory).
std::optional<std::vector<SimDevice>> ParseDeviceFile(const QByteArray& json,
                                                      const QString& baseDirectory = QString());

}  // namespace netsdk
