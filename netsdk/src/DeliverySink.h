// What a lane hands each queued delivery to.
#pragma once

#include "DeliveryItem.h"

namespace netsdk {

class DeliverySink {
public:
    virtual ~DeliverySink() = default;
    // Runs one delivery on the calling lane thread, which holds `slot`.
    virtual void Deliver(int slot, const DeliveryItem& item) = 0;
};

}  // namespace netsdk
