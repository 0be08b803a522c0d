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
    // The header extension (RFC 3550 5.3.1), when the X bit is set.
    bool hasExtension = false;
    uint16_t extensionProfile = 0;
    const uint8_t* extension = nullptr;  // its data, past profile and length
    size_t extensionLength = 0;          // in bytes: 4 times its length word
};

// Nothing when the packet is not RTP version 2 or its fields run past its end.
std::optional<RtpPacket> ParseRtpPacket(const uint8_t* data, size_t length);

}  // namespace standard
