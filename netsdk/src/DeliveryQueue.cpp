/*
 * The items form a circle in an array: m_head is the oldest, and the m_size items from there on
 * wrap past the end.
 */
#include "DeliveryQueue.h"

#include <algorithm>
#include <utility>

namespace netsdk {

// At least one slot, since the index is taken modulo the size and growth doubles it.
DeliveryQueue::DeliveryQueue(size_t initialCapacity) : m_ring(std::max<size_t>(initialCapacity, 1)) {}

void DeliveryQueue::Push(const DeliveryRequest& request) {
    if (m_size == m_ring.size()) Grow();
    // With 4 slots, head 3 and size 2, slots 3 and 0 are taken and the new item goes to (3 + 2) %
    // 4 = 1.
    m_ring[(m_head + m_size) % m_ring.size()].Assign(request);
    ++m_size;
}

bool DeliveryQueue::PopInto(DeliveryItem& item) {
    if (m_size == 0) return false;
    std::swap(item, m_ring[m_head]);
    m_head = (m_head + 1) % m_ring.size();
    --m_size;
    return true;
}

size_t DeliveryQueue::Clear() {
    const size_t dropped = m_size;
    m_head = 0;
    m_size = 0;
    return dropped;
}

void DeliveryQueue::Grow() {
    std::vector<DeliveryItem> larger(m_ring.size() * 2);
    for (size_t i = 0; i < m_size; ++i) std::swap(larger[i], m_ring[(m_head + i) % m_ring.size()]);
    // The old ring's free items keep their buffers for reuse.
    for (size_t i = m_size; i < m_ring.size(); ++i)
        std::swap(larger[i], m_ring[(m_head + i) % m_ring.size()]);
    m_ring.swap(larger);
    m_head = 0;
}

}  // namespace netsdk
