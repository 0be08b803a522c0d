/*
 * Keeps a timetable of entries and lets one thread act on whichever is due first, either posting a
 * message to a delivery lane or disconnecting a device. OpenChannel and LoggedIn add entries
 * through AddLocked, which starts the thread on first use, and Run sleeps on m_wake until an entry
 * falls due or the timetable changes. Closing a channel removes its messages, while disconnections
 * carry login 0 and stay until they run or StopThread clears them. Run gives up m_lock only while
 * it sleeps or disconnects a device.
 */
#include "DeviceSchedule.h"

#include "DeliveryItem.h"
#include "DeliveryLanes.h"
#include "DeliverySettings.h"
#include "Disconnections.h"
#include "LoginTable.h"

#include <NetSDK.h>

#include <algorithm>

namespace netsdk {

namespace {

// Divisor for a pace of zero or less: a 30-second delay then lasts 30 ms.
constexpr double kPaceForZero = 1000;
// The record is posted as raw bytes with its own size as the length, so its layout must not change
// unnoticed.
static_assert(sizeof(NetAlarmInfo) == 12, "NetAlarmInfo is 12 bytes");

}  // namespace

DeviceSchedule::DeviceSchedule(LoginTable& logins, DeliveryLanes& lanes, DeliverySettings& delivery,
                               Disconnections& disconnections)
    : m_logins(logins), m_lanes(lanes), m_delivery(delivery), m_disconnections(disconnections) {}

DeviceSchedule::~DeviceSchedule() { End(); }

double DeviceSchedule::PaceDivisor(double pace) { return pace > 0 ? pace : kPaceForZero; }

// Reads the pace at each call, so a new pace affects entries added or repeated later but not due
// times already set. Ten seconds at pace 4 give 2.5 seconds.
std::chrono::steady_clock::duration DeviceSchedule::Scaled(double seconds) const {
    const double scaled = seconds / PaceDivisor(m_delivery.Get().pace);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(scaled));
}

void DeviceSchedule::OpenChannel(int32_t login, const SimDevice& device) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The insert reports whether the login was new, so opening an open channel again adds no
    // second set of messages.
    if (m_ended || !m_open.insert(login).second) return;
    const auto now = std::chrono::steady_clock::now();
    for (const ScheduledMessage& message : device.messages) {
        Entry entry;
        entry.due = now + Scaled(message.afterSeconds);
        entry.login = login;
        entry.message = message;
        AddLocked(std::move(entry));
    }
}

void DeviceSchedule::CloseChannel(int32_t login) {
    // Run holds m_lock from picking a message until it is posted. Taking the lock here therefore
    // waits out a post in progress, and the erase below prevents later ones.
    std::lock_guard<std::mutex> guard(m_lock);
    m_open.erase(login);
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [&](const Entry& entry) { return entry.login == login; }),
                    m_entries.end());
}

void DeviceSchedule::CloseAllChannels() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_open.clear();
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [](const Entry& entry) { return entry.login != 0; }),
                    m_entries.end());
}

void DeviceSchedule::LoggedIn(const SimDevice& device) {
    // The exchange sets the flag and returns its former value, so only the first log-in gets past.
    // The delay is tested first, which leaves the flag alone for devices that never disconnect by
    // themselves.
    if (device.disconnectAfterSeconds <= 0 || device.disconnectScheduled->exchange(true)) return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_ended) return;
    Entry entry;
    entry.due = std::chrono::steady_clock::now() + Scaled(device.disconnectAfterSeconds);
    entry.address = device.address;
    entry.port = device.port;
    AddLocked(std::move(entry));
}

// The caller holds m_lock. During a stop no thread is started here; the entry waits in the list
// and StopThread starts one afterwards. The wake makes a sleeping thread look again, as the new
// entry may be due before the one it waits for.
void DeviceSchedule::AddLocked(Entry entry) {
    entry.order = m_nextOrder++;
    m_entries.push_back(std::move(entry));
    if (!m_thread.joinable() && !m_stopping) m_thread = std::thread([this] { Run(); });
    m_wake.notify_all();
}

void DeviceSchedule::Reset() { StopThread(false); }

void DeviceSchedule::End() { StopThread(true); }

void DeviceSchedule::StopThread(bool forGood) {
    // Held for the whole stop. A second stop running alongside would find m_thread already moved
    // away and clear m_stopping while the first still joins, and Run might then never see the
    // flag. The schedule's own thread must not get here, since it would join itself.
    std::lock_guard<std::mutex> stopGuard(m_stopLock);
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        if (forGood) m_ended = true;
        m_entries.clear();
        m_open.clear();
        // Moved out so that the join happens without m_lock, which Run needs to reacquire before
        // it can see m_stopping and return.
        thread = std::move(m_thread);
        m_wake.notify_all();
    }
    if (thread.joinable()) thread.join();
    std::lock_guard<std::mutex> guard(m_lock);
    m_stopping = false;
    // Scheduled while the thread stopped.
    if (!m_entries.empty() && !m_ended) m_thread = std::thread([this] { Run(); });
}

void DeviceSchedule::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping) {
        if (m_entries.empty()) {
            m_wake.wait(lock);
            continue;
        }
        const auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        if (next->due > std::chrono::steady_clock::now()) {
            // A copy: the entries may move while the lock is released.
            const std::chrono::steady_clock::time_point due = next->due;
            // After waking, the loop searches afresh, because entries may have been added or
            // removed during the wait.
            m_wake.wait_until(lock, due);
            continue;
        }
        if (next->login == 0) {
            const std::string address = next->address;
            const int32_t port = next->port;
            // Address and port are copied and the entry is erased before unlocking: other threads
            // may change the vector meanwhile, which would invalidate the iterator.
            m_entries.erase(next);
            lock.unlock();
            m_disconnections.Disconnect(address.c_str(), port);
            lock.lock();
            continue;
        }
        const int32_t login = next->login;
        const ScheduledMessage message = next->message;
        if (message.everySeconds > 0) {
            // One message per entry and wake: a repetition that is already
            // due again is skipped, so the thread always comes back to the
            // wait (which lets go of the lock) instead of catching up.
            const auto now = std::chrono::steady_clock::now();
            // The floor applies after scaling: a message every 0.01 s at pace 1000 would repeat
            // every 10 microseconds and is held to 100.
            const auto interval = std::max<std::chrono::steady_clock::duration>(
                Scaled(message.everySeconds), std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                  std::chrono::duration<double>(kShortestIntervalSeconds)));
            // Counting from the due time rather than from now keeps the rhythm from drifting. With
            // an interval of 1 s, an entry due at 1.0 but handled at 3.5 would move to 2.0, which
            // has passed, so it goes to 4.5.
            next->due += interval;
            if (next->due <= now) next->due = now + interval;
            // A fresh order number puts the repetition behind entries already waiting for the same
            // moment.
            next->order = m_nextOrder++;
        } else {
            m_entries.erase(next);
        }
        // A disconnected device sends nothing.
        if (!m_logins.ConnectedDeviceOf(login)) continue;
        NetAlarmInfo record{};
        record.channel = message.channel;
        record.kind = message.kind;
        record.status = message.status;
        DeliveryRequest request;
        request.kind = DeliveryKind::Message;
        request.target = login;
        request.data = &record;
        request.length = sizeof record;
        // A login maps to the same lane each time, so its messages are posted to one lane in the
        // order they fall due.
        m_lanes.Post(login % NETCTL_LANES, request);
    }
}

}  // namespace netsdk
