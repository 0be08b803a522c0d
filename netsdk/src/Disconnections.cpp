/*
 * Takes a device's logins out of service in the login table, ends their streams, and then posts
 * one notice per login, all to the same lane.
 */
#include "Disconnections.h"

#include "DeliveryItem.h"
#include "DeliveryLanes.h"
#include "LoginTable.h"
#include "StreamPumps.h"

#include <cstring>

namespace netsdk {

namespace {
constexpr int32_t kNoticeLane = 0;
}  // namespace

Disconnections::Disconnections(LoginTable& logins, StreamPumps& pumps, DeliveryLanes& lanes)
    : m_logins(logins), m_pumps(pumps), m_lanes(lanes) {}

int32_t Disconnections::Disconnect(const char* address, int32_t port) {
    // The range check comes before the cast to 16 bits, where 65616 would otherwise turn into port
    // 80.
    if (address == nullptr || port < 1 || port > 65535) return 0;
    const std::vector<int32_t> logins = m_logins.Disconnect(address, static_cast<uint16_t>(port));
    m_pumps.EndForLogins(logins);
    for (const int32_t login : logins) {
        DeliveryRequest notice;
        notice.kind = DeliveryKind::Disconnect;
        notice.target = login;
        notice.value = port;
        notice.data = address;
        // The length includes the terminating zero, so the notice's data is a complete C string.
        notice.length = static_cast<uint32_t>(std::strlen(address) + 1);
        m_lanes.Post(kNoticeLane, notice);
    }
    return static_cast<int32_t>(logins.size());
}

}  // namespace netsdk
