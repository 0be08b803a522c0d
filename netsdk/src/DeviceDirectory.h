// The simulated devices that log-ins are checked against.
#pragma once

#include "SimDevice.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace netsdk {

class DeliverySettings;

class DeviceDirectory {
public:
    // A file's delivery settings go to `delivery` when it loads.
    explicit DeviceDirectory(DeliverySettings& delivery) : m_delivery(delivery) {}

    // Replaces the devices with those of a device file; the number of devices,
    // or -1 (devices unchanged) when the file cannot be read.
    int32_t LoadFile(const char* path);
    // Loads the file only if no file has been loaded since the last Clear;
    // a refused file is reported on standard error, with the reason.
    void LoadFileOnce(const char* path);
    void Replace(std::vector<SimDevice> devices);

    // The device answering at address and port.
    std::optional<SimDevice> Find(const char* address, uint16_t port) const;
    // Every device, in device-file order.
    std::vector<SimDevice> All() const;

    // No devices, and no file loaded.
    void Clear();

private:
    int32_t LoadFile(const char* path, std::string* refusal);

    DeliverySettings& m_delivery;
    // Guards the devices and the loaded flag: loading runs on a test's thread
    // while log-ins read on any thread.
    mutable std::mutex m_lock;
    std::vector<SimDevice> m_devices;
    bool m_loaded = false;
};

}  // namespace netsdk
