// Device search on the local network: the network library's NetIpConfig
// records copied into the client's FoundDeviceInfo array.
#include "frame/CDeviceManager.h"
#include "netlib/NetLib.h"
#include "platform/DottedQuadText.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// The client's array has room for this many records; so has the buffer.
constexpr int32_t kSearchCapacity = 100;
constexpr int32_t kRecordSize = static_cast<int32_t>(sizeof(NetIpConfig));
constexpr int32_t kSearchBufferSize = kSearchCapacity * kRecordSize;
static_assert(kSearchBufferSize == 14400, "room for 100 NetIpConfig records");
static_assert(sizeof(FoundDeviceInfo::address) >= platform::kDottedQuadSize, "room for a dotted quad");
static_assert(sizeof(FoundDeviceInfo::text) == sizeof(NetIpConfig::text), "text fields match");

// Fills one client record; its bytes 100 to 107 keep what they held.
void FillFoundDevice(const NetIpConfig& ip, int32_t adapterId, FoundDeviceInfo* target) {
    FoundDeviceInfo found;
    std::memcpy(&found, target, sizeof found);
    found.one = 1;
    found.adapterId = adapterId;
    platform::FormatDottedQuad(ip.addressA, found.address2);
    platform::FormatDottedQuad(ip.addressA, found.address);
    std::memcpy(found.text, ip.text, sizeof found.text);
    found.value64 = ip.value80;
    std::memcpy(target, &found, sizeof found);
}

}  // namespace

uint8_t CDeviceManager::SearchDevice(FoundDeviceInfo* devices, int32_t* count, int32_t searchTime) {
    if (devices == nullptr || count == nullptr) return 0;
    NetIpConfig found[kSearchCapacity] = {};
    int32_t bytes = 0;
    const int32_t result = NETSDK_SearchDevice(reinterpret_cast<char*>(found), kSearchBufferSize, &bytes, searchTime);
    if (!netlib::LowByteTrue(result) || bytes <= 0) return 0;
    // A count beyond the buffer is the library's error; never read past it.
    const int32_t devicesFound = std::min(bytes / kRecordSize, kSearchCapacity);
    *count = devicesFound;
    const int32_t adapterId = AdapterId();
    for (int32_t i = 0; i < devicesFound; ++i) FillFoundDevice(found[i], adapterId, devices + i);
    return 1;
}
