// The JSON device file that describes the simulated devices. The client
// reads only what a user would look up in it: addresses, ports and the
// credentials of each device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DeviceFileEntry {
    std::string name;
    std::string address;
    int32_t port = 0;
    std::string user;
    std::string password;
};

class DeviceFile {
public:
    // Throws CliFailure (usage) when the file cannot be read or holds no
    // list of devices.
    static DeviceFile Load(const std::string& path);

    const std::string& Path() const { return m_path; }
    const std::vector<DeviceFileEntry>& Devices() const { return m_devices; }
    std::optional<DeviceFileEntry> Find(const std::string& address, int32_t port) const;

private:
    std::string m_path;
    std::vector<DeviceFileEntry> m_devices;
};
