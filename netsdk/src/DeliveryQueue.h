// A FIFO ring of deliveries whose items, and their payload buffers, are
// reused: once grown to the traffic's size, queueing allocates nothing. Not
// guarded itself: its lane holds it under the lane's lock.
#pragma once

#include "DeliveryItem.h"

#include <cstddef>
#include <vector>

namespace netsdk {

class DeliveryQueue {
public:
    explicit DeliveryQueue(size_t initialCapacity = 64);

    void Push(const DeliveryRequest& request);
    // Moves the oldest item into `item` (exchanging buffers); false when empty.
    bool PopInto(DeliveryItem& item);
    size_t Size() const { return m_size; }
    // Drops every item; returns how many there were.
    size_t Clear();

private:
    void Grow();

    std::vector<DeliveryItem> m_ring;
    size_t m_head = 0;
    size_t m_size = 0;
};

}  // namespace netsdk
