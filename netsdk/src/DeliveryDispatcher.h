// Runs a delivery: finds its target, calls the callback with no lock held,
// and marks the delivery as ended even when the callback throws.
#pragma once

#include "DeliverySink.h"

namespace netsdk {

class DeliveryTargets;
struct ResolvedDelivery;

class DeliveryDispatcher final : public DeliverySink {
public:
    explicit DeliveryDispatcher(DeliveryTargets& targets);
    void Deliver(int slot, const DeliveryItem& item) override;

private:
    static void Invoke(const DeliveryItem& item, const ResolvedDelivery& resolved);

    DeliveryTargets& m_targets;
};

}  // namespace netsdk
