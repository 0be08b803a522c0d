/*
 * Unread bytes lie between m_begin and m_end of one fixed buffer. Callers fill it through Space
 * and Commit, or Feed, then call Next until it returns kNeedMore. Next picks the kind of item from
 * the first bytes and advances m_begin past it once it is complete. Frame data is a pointer into
 * the buffer, which Space may move, while a message's head and body are copied out. A failure is
 * permanent for the object.
 */
#include "RtspStreamReader.h"

#include <algorithm>
#include <cstring>

namespace standard {

namespace {

// A whole message (head and the largest body) or interleaved frame fits.
constexpr size_t kBufferBytes = kMaxHeadBytes + kMaxRtspBody + 4;

// Judges a possibly incomplete prefix: true means it can still become a message, so "RTS" and
// "OPTIO" both pass.
bool StartsMessage(const uint8_t* data, size_t length) {
    // "RTSP/" for a response; an upper-case method and a space for a request.
    static const char kResponse[] = "RTSP/";
    const size_t compare = std::min(length, sizeof kResponse - 1);
    if (std::memcmp(data, kResponse, compare) == 0) return true;
    for (size_t i = 0; i < length && i < 20; ++i) {
        if (data[i] == ' ') return i > 0;
        if (data[i] < 'A' || data[i] > 'Z') {
            if (data[i] != '_') return false;
        }
    }
    return length < 20;
}

}  // namespace

RtspStreamReader::RtspStreamReader() : m_buffer(kBufferBytes) {}

uint8_t* RtspStreamReader::Space(size_t& available) {
    if (m_begin > 0) {
        // Buffered() needs the old m_begin, so the move comes before the indexes change: 100..150
        // becomes 0..50.
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, Buffered());
        m_end -= m_begin;
        m_begin = 0;
    }
    available = m_buffer.size() - m_end;
    return m_buffer.data() + m_end;
}

void RtspStreamReader::Commit(size_t count) { m_end = std::min(m_buffer.size(), m_end + count); }

size_t RtspStreamReader::Feed(const uint8_t* data, size_t length) {
    size_t available = 0;
    uint8_t* space = Space(available);
    const size_t take = std::min(available, length);
    std::memcpy(space, data, take);
    Commit(take);
    // Less than length when the buffer is full; the caller drains with Next and feeds the rest.
    return take;
}

RtspStreamReader::Item RtspStreamReader::Next() {
    if (m_failed) return Item::kFailed;
    for (;;) {
        if (Buffered() == 0) return Item::kNeedMore;
        const uint8_t* at = m_buffer.data() + m_begin;
        if (at[0] == '$') {
            if (Buffered() < 4) return Item::kNeedMore;
            // The length is big-endian: bytes 01 02 give 258.
            const size_t length = static_cast<size_t>(at[2] << 8 | at[3]);
            if (Buffered() < 4 + length) return Item::kNeedMore;
            m_channel = at[1];
            m_data = at + 4;
            m_length = length;
            m_begin += 4 + length;
            return Item::kInterleaved;
        }
        if (StartsMessage(at, Buffered())) {
            bool skipped = false;
            const Item item = ReadMessage(skipped);
            if (skipped) continue;
            // A full buffer can take no more bytes, so waiting for the rest would never end.
            if (item != Item::kNeedMore || Buffered() < m_buffer.size()) return item;
            m_failed = true;
            m_error = "message larger than the buffer";
            return Item::kFailed;
        }
        // Resynchronise on the next byte that can start something.
        size_t skip = 1;
        while (skip < Buffered() && at[skip] != '$' && at[skip] != 'R') ++skip;
        m_skipped += skip;
        m_begin += skip;
    }
}

RtspStreamReader::Item RtspStreamReader::ReadMessage(bool& skipped) {
    const char* text = reinterpret_cast<const char*>(m_buffer.data() + m_begin);
    const size_t headEnd = FindHeadEnd(text, std::min(Buffered(), kMaxHeadBytes + 4));
    if (headEnd == 0) {
        if (Buffered() > kMaxHeadBytes + 4) {
            m_failed = true;
            m_error = "response head longer than 16 KiB";
            return Item::kFailed;
        }
        return Item::kNeedMore;
    }
    const bool response = std::memcmp(text, "RTSP/", 5) == 0;
    std::string headText(text, headEnd);
    std::optional<MessageHead> head;
    if (response) {
        head = ParseMessageHead(headText, "RTSP");
    } else {
        // A request of the server: parse its fields only, to skip its body.
        const size_t lineEnd = headText.find('\n');
        // A made-up status line replaces the request line so that the same parser accepts the
        // fields.
        head = ParseMessageHead("RTSP/1.0 000 request\r\n" + headText.substr(lineEnd + 1), "RTSP");
    }
    if (!head) {
        m_failed = true;
        m_error = "malformed RTSP message head";
        return Item::kFailed;
    }
    size_t bodyLength = 0;
    if (const auto field = head->Field("Content-Length")) {
        const auto value = ParseDecimal(*field, kMaxRtspBody);
        if (!value) {
            m_failed = true;
            m_error = "invalid or too large Content-Length";
            return Item::kFailed;
        }
        bodyLength = static_cast<size_t>(*value);
    }
    // Nothing is consumed before the body is complete; the next call parses the head again.
    if (Buffered() < headEnd + bodyLength) return Item::kNeedMore;
    m_body.assign(text + headEnd, bodyLength);
    m_head = std::move(*head);
    m_begin += headEnd + bodyLength;
    // A skipped request has overwritten m_head and m_body too.
    skipped = !response;
    return Item::kResponse;
}

}  // namespace standard
