// The device a command talks to: ADDRESS[:PORT] as given with --device.
#pragma once

#include <cstdint>
#include <string>

struct DeviceAddress {
    static constexpr int32_t kDefaultPort = 8000;

    std::string host;  // the address text, passed to the adapter as given
    int32_t port = kDefaultPort;

    // Throws CliFailure (usage) for an empty address or a port that is not a
    // number from 1 to 65535.
    static DeviceAddress Parse(const std::string& text);
    std::string ToString() const;
};
