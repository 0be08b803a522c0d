// A delivery as queued on a lane: what it goes to and a copy of its data.
#pragma once

#include <cstdint>
#include <vector>

namespace netsdk {

enum class DeliveryKind : uint8_t { Disconnect, Message, StreamData, StreamPos };

// A delivery as asked for; `data` is the caller's and copied when queued.
struct DeliveryRequest {
    DeliveryKind kind = DeliveryKind::Message;
    int32_t target = 0;     // login (disconnect, message) or stream handle
    int32_t value = 0;      // port (disconnect) or data type (stream data)
    uint32_t total = 0;     // stream position
    uint32_t done = 0;      // stream position
    const void* data = nullptr;
    uint32_t length = 0;
};

// A queued delivery. Its payload buffer keeps its capacity when the item is
// reused, so queueing allocates only until buffers have grown to size.
struct DeliveryItem {
    DeliveryKind kind = DeliveryKind::Message;
    int32_t target = 0;
    int32_t value = 0;
    uint32_t total = 0;
    uint32_t done = 0;
    bool hasData = false;
    std::vector<uint8_t> payload;

    void Assign(const DeliveryRequest& request);
    // The copied data, or null when the request had none.
    const uint8_t* Data() const;
    uint32_t Length() const { return static_cast<uint32_t>(payload.size()); }
};

}  // namespace netsdk
