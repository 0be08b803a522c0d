// One thread of the library that runs its queued deliveries in order.
#pragma once

#include "DeliveryItem.h"
#include "DeliveryQueue.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace netsdk {

class DeliverySink;
class DeliveryTargets;
class IdleTracker;

class DeliveryLane {
public:
    DeliveryLane(DeliverySink& sink, DeliveryTargets& targets, IdleTracker& idle);
    ~DeliveryLane();
    DeliveryLane(const DeliveryLane&) = delete;
    DeliveryLane& operator=(const DeliveryLane&) = delete;

    // Starts the thread; false when no delivery slot is free.
    bool Start();
    // Queues a copy of the request; false when the lane is not running.
    bool Post(const DeliveryRequest& request);
    // Asks the thread to end after its running delivery; queued ones are dropped.
    void RequestStop();
    // Waits for the thread to end (detaches when called on the lane's own thread).
    void Join();

private:
    void Run(int slot);

    DeliverySink& m_sink;
    DeliveryTargets& m_targets;
    IdleTracker& m_idle;

    // Guards the queue and the running/stopping flags between posting threads
    // and the lane's thread.
    std::mutex m_lock;
    std::condition_variable m_wake;
    DeliveryQueue m_queue;
    bool m_running = false;
    bool m_stopping = false;

    std::thread m_thread;  // started and joined by the owner's thread only
    int m_slot = -1;
    DeliveryItem m_current;  // the lane thread's own
};

}  // namespace netsdk
