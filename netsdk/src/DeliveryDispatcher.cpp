/*
 * Puts each callback between Begin and End of the delivery targets. Begin picks the callback and
 * marks the lane's slot as busy in one step, and the call then works from that resolved copy.
 * Threads that wait for a target to fall quiet rely on every successful Begin being followed by
 * its End.
 */
#include "DeliveryDispatcher.h"

#include "DeliveryTargets.h"

namespace netsdk {

namespace {

// Ends the delivery on every way out of the callback.
class RunningDelivery {
public:
    RunningDelivery(DeliveryTargets& targets, int slot) : m_targets(targets), m_slot(slot) {}
    ~RunningDelivery() { m_targets.End(m_slot); }
    RunningDelivery(const RunningDelivery&) = delete;
    RunningDelivery& operator=(const RunningDelivery&) = delete;

private:
    DeliveryTargets& m_targets;
    int m_slot;
};

}  // namespace

DeliveryDispatcher::DeliveryDispatcher(DeliveryTargets& targets) : m_targets(targets) {}

void DeliveryDispatcher::Deliver(int slot, const DeliveryItem& item) {
    ResolvedDelivery resolved;
    if (!m_targets.Begin(slot, item, resolved)) return;
    // Created only after Begin has succeeded: a refused delivery never entered the slot, so it
    // must not be ended.
    RunningDelivery running(m_targets, slot);
    try {
        Invoke(item, resolved);
    } catch (...) {
        // A callback's exception must not end the lane.
    }
}

// No pointer needs a null test, as Begin refuses a delivery without a callback.
void DeliveryDispatcher::Invoke(const DeliveryItem& item, const ResolvedDelivery& r) {
    switch (item.kind) {
    case DeliveryKind::Disconnect:
        r.onDisconnect(item.target, reinterpret_cast<const char*>(item.Data()), item.value, r.user);
        break;
    case DeliveryKind::Message:
        r.onMessage(item.target, reinterpret_cast<const char*>(item.Data()), item.Length(), r.user);
        break;
    case DeliveryKind::StreamData:
        if (r.onRecord != nullptr) {
            // The chunk lives on this stack, so the callback may use it only until it returns.
            const StreamDataChunk chunk{item.value, item.Data(), item.Length()};
            r.onRecord(item.target, &chunk, r.user);
        } else {
            r.onData(item.target, item.value, item.Data(), item.Length(), r.user);
        }
        break;
    case DeliveryKind::StreamPos:
        r.onPos(item.target, item.total, item.done, r.user);
        break;
    }
}

}  // namespace netsdk
