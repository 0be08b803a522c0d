#include "H264Depacketizer.h"

#include <cstring>

namespace standard {

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;

}  // namespace

H264Depacketizer::H264Depacketizer() {
    m_unit.reserve(256 * 1024);
}

void H264Depacketizer::AppendNal(const uint8_t* nal, size_t length) {
    if (m_unit.size() + sizeof kStartCode + length > kMaxAccessUnitBytes) {
        Damage();
        return;
    }
    m_unit.insert(m_unit.end(), kStartCode, kStartCode + sizeof kStartCode);
    m_unit.insert(m_unit.end(), nal, nal + length);
}

void H264Depacketizer::AppendFragment(const uint8_t* data, size_t length) {
    if (m_unit.size() + length > kMaxAccessUnitBytes) Damage();
    else m_unit.insert(m_unit.end(), data, data + length);
}

void H264Depacketizer::CloseUnit(AccessUnitSink& sink) {
    const bool usable = m_open && !m_damaged && !m_inFragment && !m_unit.empty();
    if (m_open && !usable) ++m_dropped;
    if (usable) sink.OnAccessUnit(m_unit.data(), m_unit.size(), m_timestamp);
    m_unit.clear();
    m_open = false;
    m_damaged = false;
    m_inFragment = false;
}

void H264Depacketizer::Flush(AccessUnitSink& sink) { CloseUnit(sink); }

void H264Depacketizer::Reset() {
    m_unit.clear();
    m_open = false;
    m_damaged = false;
    m_inFragment = false;
    m_haveSequence = false;
}

void H264Depacketizer::Push(const RtpPacket& packet, AccessUnitSink& sink) {
    // A gap in the sequence: a unit still open lost its end (its marker
    // packet never came); with none open, the previous one ended with its
    // marker and the loss is the start of this one. A late packet (behind
    // the sequence) damages the open unit and is dropped.
    const bool gap = m_haveSequence && packet.sequence != m_nextSequence;
    const bool late = gap && static_cast<uint16_t>(packet.sequence - m_nextSequence) >= 0x8000;
    const bool wasOpen = m_open;
    if (gap && m_open) Damage();
    if (late) return;
    if (m_open && packet.timestamp != m_timestamp) CloseUnit(sink);
    m_haveSequence = true;
    m_nextSequence = static_cast<uint16_t>(packet.sequence + 1);
    if (!m_open) {
        m_open = true;
        m_timestamp = packet.timestamp;
        if (gap && !wasOpen) Damage();
    }
    const uint8_t* payload = packet.payload;
    const size_t length = packet.payloadLength;
    if (length == 0) {
        Damage();
    } else {
        const uint8_t type = payload[0] & 0x1F;
        if (type >= 1 && type <= 23) {
            if (m_inFragment) Damage();
            AppendNal(payload, length);
        } else if (type == kStapA) {
            size_t at = 1;
            while (at + 2 <= length) {
                const size_t size = static_cast<size_t>(payload[at] << 8 | payload[at + 1]);
                at += 2;
                if (size == 0 || at + size > length) {
                    Damage();
                    break;
                }
                AppendNal(payload + at, size);
                at += size;
            }
            if (at != length) Damage();
        } else if (type == kFuA && length >= 2) {
            const bool start = (payload[1] & 0x80) != 0;
            const bool end = (payload[1] & 0x40) != 0;
            if (start) {
                if (m_inFragment) Damage();  // the previous fragmented unit never ended
                const uint8_t header = static_cast<uint8_t>((payload[0] & 0xE0) | (payload[1] & 0x1F));
                AppendNal(&header, 1);
                AppendFragment(payload + 2, length - 2);
                m_inFragment = !end;
            } else if (!m_inFragment) {
                Damage();  // a middle or end fragment without its start
            } else {
                AppendFragment(payload + 2, length - 2);
                if (end) m_inFragment = false;
            }
        } else {
            Damage();  // STAP-B, MTAP, FU-B: not used with packetization modes 0 and 1
        }
    }
    if (packet.marker) CloseUnit(sink);
}

}  // namespace standard
