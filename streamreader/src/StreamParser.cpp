#include "StreamParser.h"

#include "FrameScanner.h"
#include "HeaderDecoder.h"

#include <algorithm>
#include <cstring>

StreamParser::StreamParser(bool deliverInfoFrames) : m_deliverInfoFrames(deliverInfoFrames) {}

void StreamParser::InputData(const uint8_t* data, size_t length) {
    // Frames of the previous chunk that were not fetched are dropped here;
    // what they taught about the stream still counts.
    m_chunk = data;
    m_chunkLength = length;
    m_chunkPos = m_chunkLimit = 0;
    m_readyCount = m_readyNext = 0;
    if (m_carryHoldsReady) {
        // The carry held a completed frame of the previous chunk and no tail.
        m_carry[m_carryIndex].Clear();
        m_carryHoldsReady = false;
    }
    m_emitFacts = m_walkFacts;

    const size_t start = ResolveCarry();
    const size_t tail = WalkChunk(start);
    KeepTail(tail);
    m_chunkPos = start;
    m_chunkLimit = tail;
}

// Continues the scan through the carried bytes as if they were joined to the
// new chunk. Returns the chunk position where the chunk's own frames begin
// (the chunk's length when all of it went into the carry).
size_t StreamParser::ResolveCarry() {
    CarryBuffer& carry = m_carry[m_carryIndex];
    size_t pos = 0;
    while (!carry.Empty()) {
        pos = FindStartByte(carry.Data(), carry.Size(), pos);
        if (pos >= carry.Size()) {
            carry.Clear();
            return 0;
        }
        uint8_t header[STREAM_FORMAT_MAX_HEADER_LENGTH];
        FrameInfo info;
        const HeaderCheck check = CheckHeader(header, GatherHeader(carry, pos, header), info);
        if (check == HeaderCheck::Invalid) {
            ++pos;
            continue;
        }
        const size_t inCarry = carry.Size() - pos;
        const size_t total = info.TotalLength();
        if (check == HeaderCheck::Valid && total <= inCarry) {
            // A frame wholly inside a carried header prefix that turned out to
            // be garbage. A prefix is shorter than 16 bytes and such a frame
            // starts after its first byte, so at most one 8-byte frame fits;
            // anything else is refused rather than overrun the slot.
            if (total > sizeof m_shortFrame || m_readyCount != 0) {
                ++pos;
                continue;
            }
            std::memcpy(m_shortFrame, carry.Data() + pos, total);
            AddReady(m_shortFrame, info);
            pos += total;
            continue;
        }
        if (check == HeaderCheck::NeedMore || m_chunkLength < total - inCarry) {
            // Still incomplete: all of the chunk joins the carry.
            carry.EraseFront(pos);
            if (check == HeaderCheck::Valid) carry.Reserve(total);
            carry.Append(m_chunk, m_chunkLength);
            return m_chunkLength;
        }
        const size_t fromChunk = total - inCarry;
        carry.EraseFront(pos);
        carry.Reserve(total);
        carry.Append(m_chunk, fromChunk);
        AddReady(carry.Data(), info);
        m_carryHoldsReady = true;
        return fromChunk;
    }
    return 0;
}

// Copies up to a header's worth of bytes from carry[pos..] followed by the
// chunk into `out`; returns how many were there.
size_t StreamParser::GatherHeader(const CarryBuffer& carry, size_t pos, uint8_t* out) const {
    const size_t fromCarry = std::min<size_t>(carry.Size() - pos, STREAM_FORMAT_MAX_HEADER_LENGTH);
    std::memcpy(out, carry.Data() + pos, fromCarry);
    const size_t fromChunk = std::min(STREAM_FORMAT_MAX_HEADER_LENGTH - fromCarry, m_chunkLength);
    if (fromChunk != 0) std::memcpy(out + fromCarry, m_chunk, fromChunk);
    return fromCarry + fromChunk;
}

void StreamParser::AddReady(const uint8_t* start, const FrameInfo& info) {
    m_ready[m_readyCount].start = start;
    m_ready[m_readyCount].info = info;
    ++m_readyCount;
    Learn(info);
}

// Walks the chunk's complete frames (learning what they say about the
// stream); returns where the incomplete tail begins, or the chunk's length.
size_t StreamParser::WalkChunk(size_t from) {
    size_t pos = from;
    for (;;) {
        const ScanHit hit = FindFrame(m_chunk, m_chunkLength, pos);
        if (hit.outcome != ScanHit::Frame) return hit.start;
        Learn(hit.info);
        pos = hit.start + hit.info.TotalLength();
    }
}

void StreamParser::KeepTail(size_t tail) {
    if (tail >= m_chunkLength) return;
    if (m_carryHoldsReady) {
        m_carryIndex ^= 1;
        m_carryHoldsReady = false;
    }
    m_carry[m_carryIndex].Assign(m_chunk + tail, m_chunkLength - tail);
}

void StreamParser::Learn(const FrameInfo& info) {
    if (info.kind == PARSER_FRAME_KIND_VIDEO) m_streamType |= STREAM_TYPE_VIDEO;
    if (info.kind == PARSER_FRAME_KIND_AUDIO) m_streamType |= STREAM_TYPE_AUDIO;
    if (info.IsKeyFrame()) m_walkFacts = {info.frameRate, info.width, info.height, info.timeStamp};
}

bool StreamParser::NextFrame(const uint8_t*& start, FrameInfo& info) {
    if (m_readyNext < m_readyCount) {
        start = m_ready[m_readyNext].start;
        info = m_ready[m_readyNext].info;
        ++m_readyNext;
        return true;
    }
    if (m_chunkPos >= m_chunkLimit) return false;
    // The same scan as WalkChunk's, so it meets the same frames.
    const ScanHit hit = FindFrame(m_chunk, m_chunkLength, m_chunkPos);
    if (hit.outcome != ScanHit::Frame || hit.start >= m_chunkLimit) {
        m_chunkPos = m_chunkLimit;
        return false;
    }
    m_chunkPos = hit.start + hit.info.TotalLength();
    start = m_chunk + hit.start;
    info = hit.info;
    return true;
}

ParserFrame* StreamParser::GetNextFrame() {
    const uint8_t* start = nullptr;
    FrameInfo info;
    while (NextFrame(start, info)) {
        if (info.kind == PARSER_FRAME_KIND_STREAM_INFO && !m_deliverInfoFrames) continue;
        return Fill(start, info);
    }
    return nullptr;
}

ParserFrame* StreamParser::GetNextKeyFrame() {
    const uint8_t* start = nullptr;
    FrameInfo info;
    while (NextFrame(start, info)) {
        if (info.IsKeyFrame()) return Fill(start, info);
    }
    return nullptr;
}

ParserFrame* StreamParser::Fill(const uint8_t* start, const FrameInfo& info) {
    if (info.IsKeyFrame()) m_emitFacts = {info.frameRate, info.width, info.height, info.timeStamp};
    m_frame = ParserFrame{};
    m_frame.header = start;
    m_frame.payload = start + info.headerLength;
    m_frame.payloadLength = info.payloadLength;
    m_frame.kind = info.kind;
    m_frame.type = info.type;
    if (info.kind == PARSER_FRAME_KIND_VIDEO) {
        m_frame.timeStamp = m_emitFacts.timeStamp;
        m_frame.frameRate = static_cast<int32_t>(m_emitFacts.frameRate);
        m_frame.width = static_cast<int32_t>(m_emitFacts.width);
        m_frame.height = static_cast<int32_t>(m_emitFacts.height);
    } else if (info.kind == PARSER_FRAME_KIND_AUDIO) {
        m_frame.bitsPerSample = info.bitsPerSample;
        m_frame.sampleRate = static_cast<int32_t>(info.sampleRate);
    }
    return &m_frame;
}

void StreamParser::Reset() {
    m_chunk = nullptr;
    m_chunkLength = m_chunkPos = m_chunkLimit = 0;
    m_carry[0].Clear();
    m_carry[1].Clear();
    m_carryIndex = 0;
    m_carryHoldsReady = false;
    m_readyCount = m_readyNext = 0;
    m_walkFacts = m_emitFacts = VideoFacts{};
    m_streamType = 0;
}
