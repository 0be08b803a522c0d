/*
 * Runs the life of a session: initialisation, log-in, message channel, log-out and cleanup. Login
 * requires a successful Init, then finds the device in the directory, gets a handle from the login
 * table and tells the schedule. The message channel and Logout work on that handle. m_lock guards
 * only the initialised flag and the connect settings, and is not held during calls into the other
 * objects.
 */
#include "SessionOperations.h"

#include "DeliveryTargets.h"
#include "DeviceDirectory.h"
#include "DeviceSchedule.h"
#include "LoginTable.h"
#include "Trace.h"

#include <NetSDKControl.h>

#include <cstdlib>

namespace netsdk {

namespace {

constexpr int32_t kLoginFailed = -1;

int32_t RefuseLogin(int32_t* error, int32_t code) {
    if (error != nullptr) *error = code;
    return kLoginFailed;
}

}  // namespace

SessionOperations::SessionOperations(DeviceDirectory& devices, LoginTable& logins, DeliveryTargets& targets,
                                     DeviceSchedule& schedule)
    : m_devices(devices), m_logins(logins), m_targets(targets), m_schedule(schedule) {}

int32_t SessionOperations::Init(NetDisconnectCallback callback, void* user, std::optional<int32_t> scripted) {
    // The device file is loaded before the scripted result is looked at, so a scripted failure
    // still loads it.
    const char* deviceFile = std::getenv("NETSDK_DEVICE_FILE");
    if (deviceFile != nullptr && *deviceFile != '\0') m_devices.LoadFileOnce(deviceFile);
    const int32_t result = scripted.value_or(1);
    // A result of 0 leaves the disconnect callback and the initialised flag as they were.
    if (result == 0) return result;
    m_targets.SetDisconnectCallback(callback, user);
    std::lock_guard<std::mutex> guard(m_lock);
    m_initialised = true;
    return result;
}

// The flag goes first, so that a Login starting from here on is refused. Callbacks are then
// forgotten before channels and logins close, and the wait comes last. The inner block releases
// the lock early because Login and SetConnectTime need it too.
void SessionOperations::Cleanup() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_initialised = false;
    }
    m_targets.ForgetAll();
    m_schedule.CloseAllChannels();
    m_logins.CloseAll();
    m_targets.WaitForAll();
}

int32_t SessionOperations::SetConnectTime(int32_t waitMs, int32_t tries) {
    // A negative value is refused before either setting changes.
    if (waitMs < 0 || tries < 0) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    m_connectWaitMs = waitMs;
    m_connectTries = tries;
    return 1;
}

// The checks run in a fixed order that decides the error code: null arguments before Init report
// NETSDK_ERR_NOT_INITIALISED, not NETSDK_ERR_BAD_ARGUMENT. The null check must precede the
// credential comparison, which reads the texts. The device info is written only on success.
int32_t SessionOperations::Login(const char* address, uint16_t port, const char* user, const char* password,
                                 NetDeviceInfo* deviceInfo, int32_t* error) {
    if (!Initialised()) return RefuseLogin(error, NETSDK_ERR_NOT_INITIALISED);
    if (address == nullptr || user == nullptr || password == nullptr)
        return RefuseLogin(error, NETSDK_ERR_BAD_ARGUMENT);
    const std::optional<SimDevice> device = m_devices.Find(address, port);
    if (!device) return RefuseLogin(error, NETSDK_ERR_NO_DEVICE);
    if (device->user != user || device->password != password) {
        // The trace names the user but leaves out the password.
        trace::Line("log-in to %s:%u refused for user %s", address, port, user);
        return RefuseLogin(error, NETSDK_ERR_CREDENTIALS);
    }
    const int32_t login = m_logins.Open(*device);
    if (login == 0) return RefuseLogin(error, NETSDK_ERR_NO_HANDLE);
    m_schedule.LoggedIn(*device);
    if (deviceInfo != nullptr) *deviceInfo = device->info;
    if (error != nullptr) *error = NETSDK_ERR_NONE;
    return login;
}

// The login is closed even when the answer is scripted; the script replaces only the returned
// value.
int32_t SessionOperations::Logout(int32_t login, std::optional<int32_t> scripted) {
    const bool known = m_logins.Close(login);
    m_schedule.CloseChannel(login);
    m_targets.WaitForMessages(login);
    return scripted.value_or(known ? 1 : 0);
}

int32_t SessionOperations::SetMessageCallback(NetMessageCallback callback, void* user,
                                              std::optional<int32_t> scripted) {
    const int32_t result = scripted.value_or(1);
    // A scripted 0 keeps the previous callback in place.
    if (result != 0) m_targets.SetMessageCallback(callback, user);
    return result;
}

int32_t SessionOperations::StartMessageChannel(int32_t login) {
    // The login table decides first: if it refuses the login, no channel is opened in the
    // schedule.
    if (!m_logins.SetMessageChannel(login, true)) return 0;
    if (const std::optional<SimDevice> device = m_logins.DeviceOf(login)) m_schedule.OpenChannel(login, *device);
    return 1;
}

int32_t SessionOperations::StopMessageChannel(int32_t login) {
    // Closes the schedule's channel whether or not the login is known; the result comes from the
    // login table alone.
    m_schedule.CloseChannel(login);
    return m_logins.SetMessageChannel(login, false) ? 1 : 0;
}

// Clears only this object's own state; logins, channels and callbacks are left to Cleanup.
void SessionOperations::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_initialised = false;
    m_connectWaitMs = 0;
    m_connectTries = 0;
}

bool SessionOperations::Initialised() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_initialised;
}

}  // namespace netsdk
