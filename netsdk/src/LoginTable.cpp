/*
 * Keeps the sessions in a map keyed by login handle, with a counter for the next handle, both
 * under one mutex. Handles come from Open. The other methods tell active, retired and disconnected
 * logins apart by the map, the counter and each session's connected flag.
 */
#include "LoginTable.h"

#include <algorithm>
#include <limits>

namespace netsdk {

int32_t LoginTable::Open(const SimDevice& device) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Stops before the counter could overflow: the last handle given out is 2147483646.
    if (m_nextHandle == std::numeric_limits<int32_t>::max()) return 0;
    const int32_t login = m_nextHandle++;
    m_sessions.emplace(login, LoginSession{device, false});
    return login;
}

bool LoginTable::Close(int32_t login) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sessions.erase(login) > 0;
}

void LoginTable::CloseAll() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sessions.clear();
}

bool LoginTable::SetMessageChannel(int32_t login, bool open) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto session = m_sessions.find(login);
    if (session == m_sessions.end()) return false;
    session->second.messageChannelOpen = open;
    return true;
}

bool LoginTable::IsActive(int32_t login) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sessions.count(login) > 0;
}

bool LoginTable::IsRetired(int32_t login) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // With 1 to 3 issued and 2 closed, the counter is 4: 2 is retired, 4 was never issued.
    return login > 0 && login < m_nextHandle && m_sessions.count(login) == 0;
}

std::optional<SimDevice> LoginTable::DeviceOf(int32_t login) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto session = m_sessions.find(login);
    if (session == m_sessions.end()) return std::nullopt;
    return session->second.device;
}

std::optional<SimDevice> LoginTable::ConnectedDeviceOf(int32_t login) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto session = m_sessions.find(login);
    if (session == m_sessions.end() || !session->second.connected) return std::nullopt;
    return session->second.device;
}

std::vector<int32_t> LoginTable::Disconnect(const std::string& address, uint16_t port) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<int32_t> logins;
    for (auto& [login, session] : m_sessions) {
        // Logins already cut off are skipped, so a repeated call for the same device returns only
        // newly disconnected ones.
        if (!session.connected || session.device.address != address || session.device.port != port) continue;
        session.connected = false;
        logins.push_back(login);
    }
    std::sort(logins.begin(), logins.end());
    return logins;
}

void LoginTable::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sessions.clear();
    // Unlike CloseAll, this makes old handles count as never issued rather than retired.
    m_nextHandle = 1;
}

}  // namespace netsdk
