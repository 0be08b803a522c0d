// The fixed RTP header (RFC 3550) of a packet, with its payload located
// past the CSRC list, the extension and the padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace standard {

struct RtpPacket {
    uint8_t payloadType = 0;
    bool marker = false;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    const uint8_t* payload = nullptr;
    size_t payloadLength = 0;
};

// Nothing when the packet is not RTP version 2 or its fields run past its end.
std::optional<RtpPacket> ParseRtpPacket(const uint8_t* data, size_t length);

}  // namespace standard
