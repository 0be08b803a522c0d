// Gathers the H.264 NAL units of RTP packets (RFC 6184: single NAL units,
// STAP-A, FU-A) into access units in Annex B form. An access unit ends at
// the marker bit or when the timestamp changes. A lost packet (a gap in
// the sequence numbers) or a fragment out of order damages the unit it
// falls in: that unit is dropped whole rather than handed on corrupt.
#pragma once

#include "RtpPacket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standard {

constexpr size_t kMaxAccessUnitBytes = 8 * 1024 * 1024;

// Receives each complete access unit; the bytes are valid during the call.
class AccessUnitSink {
public:
    virtual ~AccessUnitSink() = default;
    virtual void OnAccessUnit(const uint8_t* unit, size_t length, uint32_t rtpTimestamp) = 0;
};

class H264Depacketizer {
public:
    H264Depacketizer();

    // Takes one packet; hands every unit it completes to `sink`.
    void Push(const RtpPacket& packet, AccessUnitSink& sink);
    // Ends a unit still open (the stream ends): handed on if whole.
    void Flush(AccessUnitSink& sink);
    // Forgets the open unit and the sequence (the stream jumped: a seek).
    void Reset();

    uint64_t DroppedUnits() const { return m_dropped; }

private:
    void AppendNal(const uint8_t* nal, size_t length);
    void AppendFragment(const uint8_t* data, size_t length);
    void CloseUnit(AccessUnitSink& sink);
    void Damage() { m_damaged = true; }

    std::vector<uint8_t> m_unit;  // the unit being gathered (capacity kept)
    uint32_t m_timestamp = 0;
    bool m_open = false;
    bool m_damaged = false;
    bool m_inFragment = false;
    bool m_haveSequence = false;
    uint16_t m_nextSequence = 0;
    uint64_t m_dropped = 0;
};

}  // namespace standard
