// Who logs in where: the device address and the credentials, resolved from
// the options, the environment and the device file.
#pragma once

#include "DeviceAddress.h"
#include "DeviceFile.h"
#include "GlobalOptions.h"

#include <optional>
#include <string>

struct LoginTarget {
    DeviceAddress address;
    std::string user;
    std::string password;
    // Whether the device file lists the device; unset without a device file.
    std::optional<bool> listedInDeviceFile;

    // --device, or the first device of the device file. The user name is
    // --user, else the device file's; the password is --password or
    // PEXA_PASSWORD, else the device file's, else empty. Throws CliFailure
    // (usage) when there is no device or no user name.
    static LoginTarget Resolve(const GlobalSettings& settings, const std::optional<DeviceFile>& deviceFile);
};
