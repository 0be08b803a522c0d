/*
 * Decodes one RTP packet in a single forward pass: fixed header, CSRC list, optional extension,
 * then padding taken off the tail. Nothing is copied: the payload and extension pointers lead into
 * the caller's buffer, so a packet is usable only while that buffer stays unchanged.
 */
#include "RtpPacket.h"

namespace standard {

std::optional<RtpPacket> ParseRtpPacket(const uint8_t* data, size_t length) {
    if (data == nullptr || length < 12 || (data[0] >> 6) != 2) return std::nullopt;
    RtpPacket packet;
    const bool padding = (data[0] & 0x20) != 0;
    const bool extension = (data[0] & 0x10) != 0;
    const size_t csrcCount = data[0] & 0x0F;
    packet.marker = (data[1] & 0x80) != 0;
    packet.payloadType = data[1] & 0x7F;
    packet.sequence = static_cast<uint16_t>(data[2] << 8 | data[3]);
    packet.timestamp = static_cast<uint32_t>(data[4]) << 24 | static_cast<uint32_t>(data[5]) << 16 |
                       static_cast<uint32_t>(data[6]) << 8 | data[7];
    packet.ssrc = static_cast<uint32_t>(data[8]) << 24 | static_cast<uint32_t>(data[9]) << 16 |
                  static_cast<uint32_t>(data[10]) << 8 | data[11];
    size_t offset = 12 + 4 * csrcCount;
    if (offset > length) return std::nullopt;
    if (extension) {
        if (offset + 4 > length) return std::nullopt;
        // The length word counts 32-bit words after the 4-byte extension header: a value of 2
        // gives 8 data bytes and moves offset by 12.
        const size_t words = static_cast<size_t>(data[offset + 2] << 8 | data[offset + 3]);
        packet.hasExtension = true;
        packet.extensionProfile = static_cast<uint16_t>(data[offset] << 8 | data[offset + 1]);
        packet.extension = data + offset + 4;
        packet.extensionLength = 4 * words;
        offset += 4 + 4 * words;
        if (offset > length) return std::nullopt;
    }
    size_t end = length;
    if (padding) {
        const size_t pad = data[length - 1];
        // The last byte counts the padding including itself, so 0 is invalid. offset is at most
        // length here, so the subtraction cannot wrap.
        if (pad == 0 || pad > end - offset) return std::nullopt;
        end -= pad;
    }
    packet.payload = data + offset;
    packet.payloadLength = end - offset;
    return packet;
}

}  // namespace standard
