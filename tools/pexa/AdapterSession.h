// One run of the adapter, from loading to release: loads the library,
// initialises it, logs in to one device and, on the way out (also after a
// failure), logs out and releases the adapter.
//
// Objects that the adapter's callbacks point to are handed to Keep: they are
// destroyed only after Pexa_UnInitSDK has returned, when no callback runs or
// starts any more.
#pragma once

#include "AdapterApi.h"
#include "DeviceEvents.h"
#include "GlobalOptions.h"
#include "LoginTarget.h"

#include <memory>
#include <optional>
#include <vector>

class AdapterSession {
public:
    static constexpr int32_t kAdapterId = 1;

    // Sets NETSDK_DEVICE_FILE from --device-file, makes the adapter's
    // directory the current one (the AVI writer finds the parser module
    // below it), loads the adapter and initialises it. Throws CliFailure.
    explicit AdapterSession(const GlobalSettings& settings);
    ~AdapterSession();
    AdapterSession(const AdapterSession&) = delete;
    AdapterSession& operator=(const AdapterSession&) = delete;

    const AdapterApi& Api() const { return m_library->Api(); }
    const GlobalSettings& Settings() const { return m_settings; }
    DeviceEvents& Events() { return *m_events; }

    // Logs in to the device of the options; throws CliFailure (unknown
    // device, log-in refused) when the adapter refuses.
    void Login();
    int32_t LoginHandle() const { return m_login; }
    const LoginInfo& Info() const { return m_info; }
    const LoginTarget& Target() const { return *m_target; }
    // Throws CliFailure (bad channel) for a channel the device does not have.
    void RequireChannel(int32_t channel) const;
    // RequireChannel, and also refuses a channel that recordings cannot name:
    // a recording's channel is one byte at the adapter's interface, so channel
    // 256 would reach channel 0's recordings.
    void RequireRecordChannel(int32_t channel) const;
    // Whether the device has dropped the connection of this log-in.
    bool Disconnected() const { return m_login > 0 && m_events->Disconnected(m_login); }
    // After a refusal: whether the device dropped the connection, allowing
    // its notice a moment to arrive (it comes on another thread).
    bool DisconnectedAfterRefusal() const;

    template <typename T>
    T& Keep(std::shared_ptr<T> object) {
        T& kept = *object;
        m_kept.push_back(std::move(object));
        return kept;
    }

private:
    enum class Presence { kAnswers, kUnknown, kNoDevicesAtAll };
    Presence LookForDevice(const LoginTarget& target) const;
    void Shutdown() noexcept;

    GlobalSettings m_settings;
    std::optional<DeviceFile> m_deviceFile;
    std::unique_ptr<AdapterLibrary> m_library;        // released last
    std::vector<std::shared_ptr<void>> m_kept;        // callback targets
    std::shared_ptr<DeviceEvents> m_events;
    std::optional<LoginTarget> m_target;
    int32_t m_login = 0;
    LoginInfo m_info{};
    bool m_released = false;
};
