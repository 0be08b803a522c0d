/*
 * Raises and lowers an atomic count without locking; only the Done that brings it to zero takes
 * the lock, to wake the threads in WaitIdle.
 */
#include "IdleTracker.h"

#include <chrono>

namespace netsdk {

void IdleTracker::Add() { m_outstanding.fetch_add(1, std::memory_order_acq_rel); }

void IdleTracker::Done(size_t count) {
    if (count == 0) return;
    // fetch_sub returns the count before subtracting, so equality means zero was just reached.
    // Done must not exceed what was added, or the unsigned count wraps.
    if (m_outstanding.fetch_sub(count, std::memory_order_acq_rel) == count) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_idle.notify_all();
    }
}

bool IdleTracker::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_lock);
    const auto idle = [this] { return m_outstanding.load(std::memory_order_acquire) == 0; };
    if (timeoutMs < 0) {
        m_idle.wait(lock, idle);
        return true;
    }
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle);
}

}  // namespace netsdk
