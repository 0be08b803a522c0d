/*
 * Sends each post to one of a fixed set of lanes, which start together on the first post and share
 * one idle tracker. Posting normally reads just m_ready; EnsureStarted is the slow path. Stop and
 * Close clear that flag under m_lifeLock, then join the threads without it. After Stop a later
 * post starts the lanes again, after Close none does.
 */
#include "DeliveryLanes.h"

#include "DeliveryItem.h"
#include "DeliveryLane.h"
#include "Trace.h"

namespace netsdk {

DeliveryLanes::DeliveryLanes(DeliverySink& sink, DeliveryTargets& targets) {
    for (auto& lane : m_lanes) lane = std::make_unique<DeliveryLane>(sink, targets, m_idle);
}

DeliveryLanes::~DeliveryLanes() { Close(); }

bool DeliveryLanes::Post(int32_t lane, const DeliveryRequest& request) {
    if (lane < 0 || lane >= NETCTL_LANES) {
        trace::Line("delivery on lane %d dropped: no such lane", lane);
        return false;
    }
    if (!m_ready.load(std::memory_order_acquire) && !EnsureStarted()) return false;
    // Counted before queueing, because the lane may deliver the item and call Done before Post
    // returns. A refused item is taken off again below.
    m_idle.Add();
    if (m_lanes[static_cast<size_t>(lane)]->Post(request)) return true;
    m_idle.Done();
    return false;
}

bool DeliveryLanes::WaitIdle(int timeoutMs) { return m_idle.WaitIdle(timeoutMs); }

bool DeliveryLanes::EnsureStarted() {
    std::lock_guard<std::mutex> guard(m_lifeLock);
    if (m_stopping || m_closed) return false;
    // Another thread may have started the lanes while this one waited for the lock.
    if (m_ready.load(std::memory_order_relaxed)) return true;
    for (auto& lane : m_lanes)
        if (!lane->Start()) return false;
    m_ready.store(true, std::memory_order_release);
    return true;
}

void DeliveryLanes::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_lifeLock);
        if (m_stopping || m_closed) return;
        m_stopping = true;
        m_ready.store(false, std::memory_order_release);
    }
    StopLanes();
    std::lock_guard<std::mutex> guard(m_lifeLock);
    // Cleared only after the joins, so that no lane is restarted while its old thread is still
    // ending.
    m_stopping = false;
}

void DeliveryLanes::Close() {
    {
        std::lock_guard<std::mutex> guard(m_lifeLock);
        if (m_closed) return;
        m_closed = true;
        m_ready.store(false, std::memory_order_release);
    }
    StopLanes();
}

void DeliveryLanes::StopLanes() {
    std::lock_guard<std::mutex> guard(m_stopLock);
    // All lanes stop taking work first, so none runs on while others are joined.
    for (auto& lane : m_lanes) lane->RequestStop();
    for (auto& lane : m_lanes) lane->Join();
}

}  // namespace netsdk
