// Reads the keys of one device of the device file that its settings come
// from (netsdk/DEVICES.md, "Settings, search and PTZ").
#pragma once

#include "SimDeviceState.h"

#include <cstdint>
#include <string>

class QJsonObject;

namespace netsdk {

// Fills `state` from the device's keys, with defaults taken from the
// device's address and port; false, with the reason in `error`, when a key
// is present but not valid.
bool ReadSimDeviceState(const QJsonObject& device, const std::string& address, uint16_t port,
                        SimDeviceState& state, std::string& error);

}  // namespace netsdk
