/*
 * Requests are copied into the queue under the lane's lock; the lane's thread takes them out one
 * at a time and delivers them with the lock released, so a callback may post to its own lane.
 * Whoever posts has counted the item in the idle tracker, and the thread takes it off again,
 * delivered or dropped. RequestStop must come before Join, which would otherwise wait for a thread
 * that was never told to end.
 */
#include "DeliveryLane.h"

#include "DeliverySink.h"
#include "DeliveryTargets.h"
#include "IdleTracker.h"

namespace netsdk {

DeliveryLane::DeliveryLane(DeliverySink& sink, DeliveryTargets& targets, IdleTracker& idle)
    : m_sink(sink), m_targets(targets), m_idle(idle) {}

DeliveryLane::~DeliveryLane() {
    RequestStop();
    Join();
}

bool DeliveryLane::Start() {
    if (m_thread.joinable()) return true;
    m_slot = m_targets.AcquireSlot(false);
    if (m_slot == InFlightSlots::kNoSlot) return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_running = true;
        m_stopping = false;
    }
    m_thread = std::thread(&DeliveryLane::Run, this, m_slot);
    return true;
}

bool DeliveryLane::Post(const DeliveryRequest& request) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_running || m_stopping) return false;
        m_queue.Push(request);
    }
    m_wake.notify_one();
    return true;
}

void DeliveryLane::RequestStop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_running) return;
        m_stopping = true;
    }
    m_wake.notify_one();
}

void DeliveryLane::Join() {
    if (!m_thread.joinable()) return;
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // Unloading from inside a delivery: the thread ends after it returns
        // and keeps its slot.
        m_thread.detach();
        return;
    }
    m_thread.join();
    // Given back only after the thread has ended, as the thread enters and leaves this slot until
    // then.
    m_targets.ReleaseSlot(m_slot);
    m_slot = InFlightSlots::kNoSlot;
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
    m_stopping = false;
}

void DeliveryLane::Run(int slot) {
    DeliveryTargets::BindCurrentThread(slot);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || m_queue.Size() > 0; });
            // Stopping is checked before the queue, so waiting items are dropped, yet still taken
            // off the idle count: with three queued, Clear returns 3.
            if (m_stopping) {
                m_idle.Done(m_queue.Clear());
                return;
            }
            m_queue.PopInto(m_current);
        }
        m_sink.Deliver(slot, m_current);
        m_idle.Done();
    }
}

}  // namespace netsdk
