/*
 * Copies a request into a reusable item, keeping "no data" apart from "data of length zero".
 */
#include "DeliveryItem.h"

namespace netsdk {

void DeliveryItem::Assign(const DeliveryRequest& request) {
    kind = request.kind;
    target = request.target;
    value = request.value;
    total = request.total;
    done = request.done;
    hasData = request.data != nullptr;
    const auto* bytes = static_cast<const uint8_t*>(request.data);
    if (hasData)
        payload.assign(bytes, bytes + request.length);
    else
        payload.clear();
}

const uint8_t* DeliveryItem::Data() const {
    // Gives an empty payload a non-null address, since data() of an empty vector may be null.
    static const uint8_t kNoBytes = 0;
    if (!hasData) return nullptr;
    return payload.empty() ? &kNoBytes : payload.data();
}

}  // namespace netsdk
