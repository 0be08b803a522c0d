// The logged-in sessions. Handles are issued 1, 2, ... and never reused until
// the library is reset, so a handle that was issued and is no longer active
// is known to be logged out.
#pragma once

#include "SimDevice.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace netsdk {

struct LoginSession {
    SimDevice device;
    bool messageChannelOpen = false;
    bool connected = true;  // false once the device was disconnected on demand
};

class LoginTable {
public:
    // A fresh handle for a session with `device`, or 0 when handles ran out.
    int32_t Open(const SimDevice& device);
    // Ends the session; false when `login` is not active.
    bool Close(int32_t login);
    // Ends every session.
    void CloseAll();
    // Opens or closes the session's message channel; false when not active.
    bool SetMessageChannel(int32_t login, bool open);

    bool IsActive(int32_t login) const;
    // The device of a login in force.
    std::optional<SimDevice> DeviceOf(int32_t login) const;
    // The device of a login in force whose connection stands.
    std::optional<SimDevice> ConnectedDeviceOf(int32_t login) const;
    // Marks the connected logins to the device at address and port as
    // disconnected; returns them.
    std::vector<int32_t> Disconnect(const std::string& address, uint16_t port);
    // True for a handle that was issued and has been logged out since.
    bool IsRetired(int32_t login) const;

    // No sessions, and handles issued from 1 again.
    void Reset();

private:
    // Guards the sessions and the handle counter: log-ins and log-outs run on
    // client threads, and deliveries ask about handles on the library's threads.
    mutable std::mutex m_lock;
    std::unordered_map<int32_t, LoginSession> m_sessions;
    int32_t m_nextHandle = 1;
};

}  // namespace netsdk
