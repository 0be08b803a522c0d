// Counts deliveries queued and not yet returned, over all lanes, so that a
// test can wait until the library is idle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace netsdk {

class IdleTracker {
public:
    void Add();
    void Done(size_t count = 1);
    // True once nothing is outstanding; false when `timeoutMs` passes first
    // (a negative time-out waits without limit).
    bool WaitIdle(int timeoutMs);

private:
    std::atomic<size_t> m_outstanding{0};
    // Pairs with m_idle so that a waiter cannot miss the last Done.
    std::mutex m_lock;
    std::condition_variable m_idle;
};

}  // namespace netsdk
