/*
 * Keeps the device list that log-ins search, and replaces it as a whole under one lock. A file is
 * read completely before anything changes, so a refused one leaves both devices and delivery
 * settings alone. Lookups return copies, so callers hold no reference into the list.
 */
#include "DeviceDirectory.h"

#include "DeliverySettings.h"
#include "DeviceFile.h"
#include "Trace.h"

#include <cstdio>

namespace netsdk {

int32_t DeviceDirectory::LoadFile(const char* path) { return LoadFile(path, nullptr); }

int32_t DeviceDirectory::LoadFile(const char* path, std::string* refusal) {
    std::optional<DeviceFileContents> contents = ReadDeviceFileContents(path, refusal);
    if (!contents) return -1;
    // Counted before the vector is moved away.
    const auto count = static_cast<int32_t>(contents->devices.size());
    // Settings the file leaves out stay as they are.
    if (contents->delivery) m_delivery.Set(*contents->delivery);
    if (contents->reuseHandles) m_delivery.SetReuseHandles(*contents->reuseHandles);
    Replace(std::move(contents->devices));
    trace::Line("device file %s: %d devices", path, count);
    return count;
}

void DeviceDirectory::LoadFileOnce(const char* path) {
    {
        // Held for the check only: LoadFile ends in Replace, which locks the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_loaded) return;
    }
    // Nobody sees a return value here, so a refused file says why, also
    // without NETSDK_TRACE: a program that only sets NETSDK_DEVICE_FILE
    // would otherwise meet a library that knows no device at all.
    std::string refusal;
    if (LoadFile(path, &refusal) < 0 && !trace::Enabled())
        std::fprintf(stderr, "netsdk: the device file %s was refused: %s\n", path, refusal.c_str());
}

void DeviceDirectory::Replace(std::vector<SimDevice> devices) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_devices = std::move(devices);
    // Set for direct callers too, so LoadFileOnce then skips its file.
    m_loaded = true;
}

std::optional<SimDevice> DeviceDirectory::Find(const char* address, uint16_t port) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // With duplicates, the first in file order answers.
    for (const SimDevice& device : m_devices)
        if (device.port == port && device.address == address) return device;
    return std::nullopt;
}

std::vector<SimDevice> DeviceDirectory::All() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_devices;
}

void DeviceDirectory::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_devices.clear();
    m_loaded = false;
}

}  // namespace netsdk
