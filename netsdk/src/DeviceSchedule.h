// What simulated devices do on their own, by the device file: messages sent
// while a login's message channel is open, and a device's disconnection some
// time after its first log-in. One library thread keeps the times; messages
// go out on a delivery lane, disconnections as Disconnections does them.
#pragma once

#include "SimDevice.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace netsdk {

class DeliveryLanes;
class DeliverySettings;
class Disconnections;
class LoginTable;

class DeviceSchedule {
public:
    DeviceSchedule(LoginTable& logins, DeliveryLanes& lanes, DeliverySettings& delivery,
                   Disconnections& disconnections);
    ~DeviceSchedule();
    DeviceSchedule(const DeviceSchedule&) = delete;
    DeviceSchedule& operator=(const DeviceSchedule&) = delete;

    // Starts the device's messages for `login`; nothing when already open.
    void OpenChannel(int32_t login, const SimDevice& device);
    // No message of `login` is queued after this returns.
    void CloseChannel(int32_t login);
    void CloseAllChannels();
    // Schedules the device's disconnection on its first log-in.
    void LoggedIn(const SimDevice& device);

    // Drops everything scheduled and ends the thread (it starts again when
    // needed); End also keeps it from starting again (unload).
    void Reset();
    void End();

    // Seconds of the schedule as waited at the current pace (0 counts as 1000).
    std::chrono::steady_clock::duration Scaled(double seconds) const;

    // The shortest repetition the thread keeps, once divided by the pace; a
    // device file asking for less is refused, and a pace raised later is
    // held to it. Missed repetitions are skipped, never caught up.
    static constexpr double kShortestIntervalSeconds = 1e-4;
    static double PaceDivisor(double pace);

private:
    struct Entry {
        std::chrono::steady_clock::time_point due;
        uint64_t order = 0;  // ties go in the order scheduled
        int32_t login = 0;   // 0: a disconnection
        ScheduledMessage message;
        std::string address;
        uint16_t port = 0;
    };

    void AddLocked(Entry entry);
    void StopThread(bool forGood);
    void Run();

    LoginTable& m_logins;
    DeliveryLanes& m_lanes;
    DeliverySettings& m_delivery;
    Disconnections& m_disconnections;

    // Guards the entries, the open channels and the thread's flags between
    // client threads and the schedule's thread. Messages are posted with it
    // held, so closing a channel orders against them.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Entry> m_entries;
    std::set<int32_t> m_open;
    uint64_t m_nextOrder = 0;
    bool m_stopping = false;
    bool m_ended = false;
    std::thread m_thread;
    // Serialises stopping, which joins the thread without m_lock held.
    std::mutex m_stopLock;
};

}  // namespace netsdk
