// Configuration reads (channel names, network settings), the guarded
// network write and PTZ, as ONVIF requests of one login.
#pragma once

#include "LoginSession.h"

#include <cstdint>

namespace standard {

constexpr int32_t kConfigCapability = 9;
constexpr int32_t kConfigNetwork = 20;
constexpr int32_t kConfigChannelNames = 31;
constexpr uint32_t kChannelNamesSize = 32 * 64;

// NETSDK_GetConfig for one login: 1 with the record written, else 0.
int32_t ReadConfig(LoginSession& login, int32_t command, void* buffer, uint32_t size, int32_t* returned);

// NETSDK_SetConfig: command 20 only, and only when NETSDK_STANDARD_NETWORK_WRITES=1.
int32_t WriteConfig(LoginSession& login, int32_t command, const void* buffer, uint32_t size);

// NETSDK_PTZControl for one login: 1 when the device accepted the request.
int32_t ControlPtz(LoginSession& login, int32_t channel, int32_t command, int32_t first, int32_t second,
                   int32_t third, int32_t stop);

}  // namespace standard
