// One log-in to a standard device: its ONVIF client, what the log-in
// learnt (channels and their profiles, services) and whether the device
// has been reported lost.
#pragma once

#include "DeviceZone.h"
#include "Interrupt.h"
#include "OnvifDevice.h"

#include <NetSDK.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standard {

struct ChannelProfiles {
    std::string sourceToken;
    std::string mainProfile;  // the source's first profile
    std::string subProfile;   // its second, or the first again
    int32_t mainBitrateKbps = 0;  // the main profile's video encoder BitrateLimit, 0 when not stated
    int32_t mainAudioKbps = 0;    // its audio encoder Bitrate, 0 when not stated
};

class LoginSession : public std::enable_shared_from_this<LoginSession> {
public:
    LoginSession(int32_t handle, std::string host, uint16_t port, Credentials credentials, ConnectSettings settings);
    ~LoginSession();

    // The log-in requests; fills `info` and returns NETSDK_ERR_NONE, or an
    // error code of NetSDKControl.h.
    int32_t LogIn(NetDeviceInfo& info);

    int32_t handle() const { return m_handle; }
    const std::string& host() const { return m_host; }
    uint16_t port() const { return m_port; }
    const Credentials& credentials() const { return m_credentials; }
    const ConnectSettings& settings() const { return m_settings; }
    OnvifDevice& device() { return m_device; }
    const std::vector<ChannelProfiles>& channels() const { return m_channels; }
    // The device's time zone (its TZ string at log-in, else the machine's).
    const DeviceZone& zone() const { return m_zone; }
    // Stops the requests in flight and every later one (log-out).
    void Stop() { m_interrupt.Fire(); }
    bool Stopped() const { return m_interrupt.Fired(); }

    // True for the first caller only: the device is then reported lost once.
    bool MarkLost() { return !m_lost.exchange(true); }
    bool Lost() const { return m_lost.load(); }

    // The message channel: a watcher that asks for the device clock at an
    // interval and reports the device lost when it stops answering.
    template <typename OnLost>
    void StartWatching(int64_t intervalMs, OnLost onLost);
    void StopWatching();

private:
    bool ReadProfiles();
    void ReadZone();

    const int32_t m_handle;
    const std::string m_host;
    const uint16_t m_port;
    const Credentials m_credentials;
    const ConnectSettings m_settings;
    Interrupt m_interrupt;
    OnvifDevice m_device;
    std::vector<ChannelProfiles> m_channels;  // written by LogIn only, before the session is shared
    DeviceZone m_zone;                         // likewise
    std::atomic<bool> m_lost{false};

    // Guards the watcher's state; the condition wakes it to stop.
    std::mutex m_watchLock;
    std::condition_variable m_watchWake;
    bool m_watchStop = false;
    std::thread m_watcher;
};

template <typename OnLost>
void LoginSession::StartWatching(int64_t intervalMs, OnLost onLost) {
    std::lock_guard<std::mutex> guard(m_watchLock);
    if (m_watcher.joinable()) return;
    m_watchStop = false;
    // The watcher keeps the session alive while it runs (it may be logged
    // out from inside the report).
    m_watcher = std::thread([this, self = shared_from_this(), intervalMs, onLost] {
        std::unique_lock<std::mutex> lock(m_watchLock);
        while (!m_watchStop && !Lost()) {
            if (m_watchWake.wait_for(lock, std::chrono::milliseconds(intervalMs), [this] { return m_watchStop; }))
                break;
            lock.unlock();
            const bool answered = m_device.ReadClock();
            lock.lock();
            if (!answered && !m_watchStop && !Stopped()) {
                lock.unlock();
                onLost();
                lock.lock();
                break;
            }
        }
    });
}

}  // namespace standard
