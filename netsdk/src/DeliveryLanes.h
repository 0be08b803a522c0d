// The library's NETCTL_LANES delivery threads, started on first use and
// stopped by a reset or when the library is unloaded.
#pragma once

#include "IdleTracker.h"

#include <NetSDKControl.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace netsdk {

class DeliveryLane;
class DeliverySink;
class DeliveryTargets;
struct DeliveryRequest;

class DeliveryLanes {
public:
    DeliveryLanes(DeliverySink& sink, DeliveryTargets& targets);
    ~DeliveryLanes();
    DeliveryLanes(const DeliveryLanes&) = delete;
    DeliveryLanes& operator=(const DeliveryLanes&) = delete;

    // Queues a copy of the request on `lane`; false for a lane out of range
    // or while the lanes stop.
    bool Post(int32_t lane, const DeliveryRequest& request);
    // See IdleTracker::WaitIdle.
    bool WaitIdle(int timeoutMs);
    // Ends every lane thread after its running delivery and drops what is
    // queued; lanes start again with the next delivery.
    void Stop();
    // Stops for good (the library is being unloaded).
    void Close();

private:
    bool EnsureStarted();
    void StopLanes();

    std::array<std::unique_ptr<DeliveryLane>, NETCTL_LANES> m_lanes;
    IdleTracker m_idle;
    std::atomic<bool> m_ready{false};  // lanes run: posting needs no lock
    // Guards starting and stopping the lanes (and the flags below) against
    // each other and against the first posts.
    std::mutex m_lifeLock;
    bool m_stopping = false;
    bool m_closed = false;
    // Serialises stopping (a reset and the unload); held while lane threads
    // are joined, which m_lifeLock must not be, as deliveries may post.
    std::mutex m_stopLock;
};

}  // namespace netsdk
