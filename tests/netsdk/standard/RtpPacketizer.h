// Packs H.264 access units into RTP packets as a camera does (RFC 6184):
// small NAL units alone or aggregated (STAP-A), large ones in FU-A
// fragments; and reads the fixture's access units.
#pragma once

#include "AnnexB.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace standardtest {

using Packet = std::vector<uint8_t>;
using Nal = std::vector<uint8_t>;

// Loads a recorded H.264 stream, cuts it into pictures of NAL units and packs each picture into
// RTP packets. ReadFile's bytes go to FixturePictures, whose pictures are meant for Pack, one per
// call; Pack picks the payload form and has Rtp put the header in front. The sequence number lives
// in the packetizer and runs on between calls, so the pictures of one stream need the same object,
// in sending order. A file that can't be opened reads as empty.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The NAL units of an Annex B byte range, without start codes.
inline std::vector<Nal> NalsOf(const uint8_t* data, size_t length) {
    std::vector<Nal> nals;
    for (const netsdk::NalUnit& unit : netsdk::FindNalUnits(data, length)) {
        // Zeros before the next start code are padding and not part of the unit, since a NAL unit
        // never ends in a zero byte; the bound at body keeps the trimming out of the start code.
        size_t end = unit.offset + unit.length;
        while (end > unit.body && data[end - 1] == 0) --end;
        nals.emplace_back(data + unit.body, data + end);
    }
    return nals;
}

// The fixture's pictures, each as its NAL units.
inline std::vector<std::vector<Nal>> FixturePictures(const std::vector<uint8_t>& stream) {
    const auto units = netsdk::FindNalUnits(stream.data(), stream.size());
    std::vector<std::vector<Nal>> pictures;
    for (const netsdk::AccessUnit& au : netsdk::SplitAccessUnits(stream.data(), stream.size(), units))
        pictures.push_back(NalsOf(stream.data() + au.offset, au.length));
    return pictures;
}

enum class Packing { kSingle, kStapA, kFuA };

class RtpPacketizer {
public:
    // maxPayload counts the bytes after the 12-byte RTP header and must be above 2, as each
    // fragment spends two on its own headers. payloadType must stay below 128, because the top bit
    // of its byte is the marker.
    explicit RtpPacketizer(uint8_t payloadType = 96, size_t maxPayload = 1400)
        : m_payloadType(payloadType), m_max(maxPayload) {}

    std::vector<Packet> Pack(const std::vector<Nal>& nals, uint32_t timestamp, Packing packing) {
        std::vector<Packet> packets;
        size_t i = 0;
        while (i < nals.size()) {
            const Nal& nal = nals[i];
            // Aggregates only when at least two units fit: 5 is one STAP-A header byte plus two
            // 2-byte lengths. Otherwise the unit falls through to the other forms.
            if (packing == Packing::kStapA && i + 1 < nals.size() && nal.size() + nals[i + 1].size() + 5 <= m_max) {
                Packet payload = {static_cast<uint8_t>((nal[0] & 0x60) | 24)};
                while (i < nals.size() && payload.size() + nals[i].size() + 2 <= m_max) {
                    payload.push_back(static_cast<uint8_t>(nals[i].size() >> 8));
                    payload.push_back(static_cast<uint8_t>(nals[i].size()));
                    payload.insert(payload.end(), nals[i].begin(), nals[i].end());
                    ++i;
                }
                packets.push_back(Rtp(payload, timestamp));
                continue;
            }
            if (nal.size() <= m_max && packing != Packing::kFuA) {
                packets.push_back(Rtp(nal, timestamp));
            } else {
                // The NAL header byte isn't sent as data; its bits are spread over the two FU
                // bytes. With a limit of 1400, a 3000-byte unit gives fragments of 1398, 1398 and
                // 203 bytes.
                size_t at = 1;
                while (at < nal.size()) {
                    const size_t take = std::min(m_max - 2, nal.size() - at);
                    // For a unit starting 0x65 the indicator is 0x7C, and the FU header is 0x85 on
                    // the first fragment, 0x05 between and 0x45 on the last.
                    Packet payload = {static_cast<uint8_t>((nal[0] & 0xE0) | 28),
                                      static_cast<uint8_t>((nal[0] & 0x1F) | (at == 1 ? 0x80 : 0) |
                                                           (at + take == nal.size() ? 0x40 : 0))};
                    payload.insert(payload.end(), nal.begin() + static_cast<long>(at),
                                   nal.begin() + static_cast<long>(at + take));
                    packets.push_back(Rtp(payload, timestamp));
                    at += take;
                }
            }
            ++i;
        }
        if (!packets.empty()) packets.back()[1] |= 0x80;  // marker on the picture's last packet
        return packets;
    }

    Packet Rtp(const std::vector<uint8_t>& payload, uint32_t timestamp) {
        // Version 2, no extension; sequence number and timestamp are big-endian, and the SSRC is
        // fixed.
        Packet packet = {0x80, m_payloadType, static_cast<uint8_t>(m_sequence >> 8), static_cast<uint8_t>(m_sequence),
                         static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
                         static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp), 0x12, 0x34, 0x56, 0x78};
        ++m_sequence;
        packet.insert(packet.end(), payload.begin(), payload.end());
        return packet;
    }

private:
    uint8_t m_payloadType;
    size_t m_max;
    // Six packets use 65530 to 65535 and the seventh carries 0.
    uint16_t m_sequence = 65530;  // wraps early
};

}  // namespace standardtest
