// The message channel of a login to a device with an event service: a
// pull-point subscription (CreatePullPointSubscription), read on a thread
// of its own with PullMessages, renewed before its termination time, made
// anew after a fault or once it has expired, and ended with Unsubscribe.
// Its notifications become NetAlarmInfo records (EventMessages.h), handed
// to the message callback in the order the device sent them. A device that
// stops answering is reported lost once, as the watcher of a device without
// an event service does.
#pragma once

#include "EventMessages.h"
#include "Interrupt.h"
#include "OnvifDevice.h"

#include <NetSDK.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace standard {

class EventChannel : public std::enable_shared_from_this<EventChannel> {
public:
    struct Hooks {
        std::function<void(const NetAlarmInfo&)> deliver;  // calls the message callback
        std::function<void()> reportLost;                   // the device stopped answering
        std::function<bool()> lost;                         // reported lost already (by a stream, say)
    };

    EventChannel(const OnvifDevice& device, ConnectSettings settings, EventSources sources, Hooks hooks);
    ~EventChannel();
    EventChannel(const EventChannel&) = delete;
    EventChannel& operator=(const EventChannel&) = delete;

    // Starts the thread; `keepAlive` (the login) lives as long as it runs.
    void Start(std::shared_ptr<void> keepAlive);

    // Ends the channel: no delivery starts afterwards, the wait in progress
    // ends at once. Waits for the thread (the delivery in progress and the
    // Unsubscribe included) unless called from inside a callback, when the
    // thread ends by itself after that callback has returned and is joined
    // by JoinStopped.
    void Stop();

    // Joins the threads of channels stopped from inside a callback (clean-up).
    static void JoinStopped();

private:
    enum class Outcome { kOk, kFailed, kStopped, kLost };

    void Run();
    Outcome Subscribe();
    Outcome Renew();
    Outcome Pull();
    void Unsubscribe();
    // The WS-Addressing headers of a request to the subscription.
    BodyWriter Addressing(const char* action) const;
    Outcome Judge(const CallResult& result, const char* operation);
    // The termination time of an answer; `granted` for a subscription's or a renewal's.
    void KeepTimes(const SubscriptionAnswer& answer, bool granted);
    void KeepGranted(int64_t leftMs);
    void Deliver(const SubscriptionAnswer& answer);
    void Dropped(const EventNotification& notification, const std::string& why);
    // Waits `ms` unless stopped first; false when stopped.
    bool Pause(int64_t ms);
    bool Stopping();

    const EventSources m_sources;
    const Hooks m_hooks;
    const ConnectSettings m_settings;
    Interrupt m_interrupt;
    OnvifDevice m_device;  // the login's device on a connection of the channel's own

    // The subscription: used by the channel's thread only.
    std::string m_address;  // empty: none
    ReferenceParameters m_reference;
    std::chrono::steady_clock::time_point m_renewAt;
    std::chrono::steady_clock::time_point m_expiresAt;
    uint64_t m_droppedCount = 0;

    // Guards the stop flag; the condition wakes pauses.
    std::mutex m_stateLock;
    std::condition_variable m_wake;
    bool m_stopped = false;
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_ended = std::make_shared<std::atomic<bool>>(false);  // set by the thread
};

}  // namespace standard
