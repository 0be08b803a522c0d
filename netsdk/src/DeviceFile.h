// Reads the JSON device file (format in netsdk/DEVICES.md).
#pragma once

#include "SimDevice.h"

#include <QString>

#include <optional>
#include <vector>

class QByteArray;

namespace netsdk {

// The devices of the file, or nothing when it cannot be read or is not a
// valid device file.
std::optional<std::vector<SimDevice>> ReadDeviceFile(const char* path);

// The devices of a device file's text, or nothing when it is not valid.
// Media paths are relative to `baseDirectory` (empty: the current directory).
std::optional<std::vector<SimDevice>> ParseDeviceFile(const QByteArray& json,
                                                      const QString& baseDirectory = QString());

}  // namespace netsdk
