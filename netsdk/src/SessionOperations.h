// Library set-up and log-in sessions: initialise and release, connection
// timing, log-in against the simulated devices, log-out, and the library's
// message callback and message channels.
#pragma once

#include <NetSDK.h>

#include <cstdint>
#include <mutex>
#include <optional>

namespace netsdk {

class DeliveryTargets;
class DeviceDirectory;
class DeviceSchedule;
class LoginTable;

class SessionOperations {
public:
    SessionOperations(DeviceDirectory& devices, LoginTable& logins, DeliveryTargets& targets,
                      DeviceSchedule& schedule);

    // `scripted` replaces the simulated result; effects follow the result.
    int32_t Init(NetDisconnectCallback callback, void* user, std::optional<int32_t> scripted);
    // Forgets every callback and stream, ends every session and waits for
    // the deliveries in progress.
    void Cleanup();
    int32_t SetConnectTime(int32_t waitMs, int32_t tries);
    int32_t Login(const char* address, uint16_t port, const char* user, const char* password,
                  NetDeviceInfo* deviceInfo, int32_t* error);
    // Ends the session and waits for its message deliveries whatever the result.
    int32_t Logout(int32_t login, std::optional<int32_t> scripted);
    int32_t SetMessageCallback(NetMessageCallback callback, void* user, std::optional<int32_t> scripted);
    int32_t StartMessageChannel(int32_t login);
    int32_t StopMessageChannel(int32_t login);

    void Reset();

private:
    bool Initialised() const;

    DeviceDirectory& m_devices;
    LoginTable& m_logins;
    DeliveryTargets& m_targets;
    DeviceSchedule& m_schedule;

    // Guards the initialised flag and the connection timing, set and read on
    // client threads.
    mutable std::mutex m_lock;
    bool m_initialised = false;
    int32_t m_connectWaitMs = 0;
    int32_t m_connectTries = 0;
};

}  // namespace netsdk
