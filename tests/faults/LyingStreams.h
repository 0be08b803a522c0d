// Device streams that lie about their frames, built chunk by chunk, with the
// frames a client may get out of them: only the honest ones, each exactly as
// the device sent it.
#pragma once

#include <StreamFormat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace lying {

using Bytes = std::vector<uint8_t>;

// A frame the client must get: its header block (byte 3 the adapter's kind
// code) and its payload.
struct Frame {
    Bytes header;
    Bytes payload;
    bool video = false;
    bool key = false;
};

// One chunk as the network library hands it over; without a buffer the
// pointer is null and the length 0.
struct Chunk {
    Bytes bytes;
    bool noBuffer = false;
};

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Bytes that hold no start code, so they can never be taken for a frame.
inline Bytes Filler(size_t count, uint8_t fill) {
    EXPECT_NE(fill, STREAM_FORMAT_START_CODE_0);
    return Bytes(count, fill);
}

inline Bytes Prefix(uint8_t kind) {
    return {STREAM_FORMAT_START_CODE_0, STREAM_FORMAT_START_CODE_1, STREAM_FORMAT_START_CODE_2, kind};
}

// An 8-byte header with its four bytes after the kind given as they are.
inline Bytes ShortHeader(uint8_t kind, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7) {
    return Cat({Prefix(kind), Bytes{b4, b5, b6, b7}});
}

// A P frame header claiming `length` (24 bits) payload bytes.
inline Bytes PHeader(uint32_t length) {
    return ShortHeader(STREAM_FORMAT_KIND_P_FRAME, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 0);
}

inline Bytes IHeader(uint32_t length, uint8_t frameRate, uint16_t width, uint16_t height) {
    return Cat({Prefix(STREAM_FORMAT_KIND_I_FRAME),
                Bytes{uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), frameRate, uint8_t(width),
                      uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0, 0, 0, 0}});
}

// An audio header: 16-bit length, bits per sample, coding in bits 0-3 and the
// sample-rate code in bits 4-7 of the last byte.
inline Bytes AudioHeader(uint16_t length, uint8_t bits, uint8_t codingAndRate) {
    return ShortHeader(STREAM_FORMAT_KIND_AUDIO, uint8_t(length), uint8_t(length >> 8), bits, codingAndRate);
}

inline Bytes Head(const Bytes& bytes, size_t count) { return Bytes(bytes.begin(), bytes.begin() + count); }

// Builds the chunks of one stream. Honest frames are noted as expected; lies
// are bytes the device sends that hold no frame a client may get.
class Stream {
public:
    Stream() { m_chunks.emplace_back(); }

    Stream& I(size_t payload, uint8_t fill, const streamformat::VideoFacts& facts = {}) {
        const Bytes bytes(payload, fill);
        return Honest(streamformat::AppendIFrame(Current(), facts, bytes.data(), bytes.size()), 16, 0xFD, bytes, true,
                      true);
    }
    Stream& P(size_t payload, uint8_t fill) {
        const Bytes bytes(payload, fill);
        return Honest(streamformat::AppendPFrame(Current(), bytes.data(), bytes.size()), 8, 0xFC, bytes, true, false);
    }
    Stream& Audio(size_t payload, uint8_t fill, const streamformat::AudioFacts& facts = {}) {
        const Bytes bytes(payload, fill);
        return Honest(streamformat::AppendAudioFrame(Current(), facts, bytes.data(), bytes.size()), 8, 0xF0, bytes,
                      false, false);
    }
    Stream& Lie(const Bytes& bytes) {
        Current().insert(Current().end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The current chunk ends here.
    Stream& Cut() {
        m_chunks.emplace_back();
        return *this;
    }
    // The current chunk ends `tail` bytes before its end; `between` follow it,
    // then a chunk that starts with those bytes.
    Stream& CutBack(size_t tail, std::initializer_list<Chunk> between) {
        Bytes& chunk = Current();
        EXPECT_LE(tail, chunk.size());
        Bytes rest(chunk.end() - static_cast<std::ptrdiff_t>(tail), chunk.end());
        chunk.resize(chunk.size() - tail);
        m_chunks.insert(m_chunks.end(), between.begin(), between.end());
        m_chunks.push_back({std::move(rest), false});
        return *this;
    }

    const std::vector<Chunk>& Chunks() const { return m_chunks; }
    const std::vector<Frame>& Frames() const { return m_frames; }
    size_t ByteCount() const {
        size_t total = 0;
        for (const Chunk& chunk : m_chunks) total += chunk.bytes.size();
        return total;
    }

private:
    Bytes& Current() { return m_chunks.back().bytes; }

    Stream& Honest(bool appended, size_t headerLength, uint8_t code, const Bytes& payload, bool video, bool key) {
        EXPECT_TRUE(appended);
        const Bytes& chunk = Current();
        const size_t start = chunk.size() - payload.size() - headerLength;
        Frame frame;
        frame.header.assign(chunk.begin() + static_cast<std::ptrdiff_t>(start),
                            chunk.begin() + static_cast<std::ptrdiff_t>(start + headerLength));
        frame.header[3] = code;
        frame.payload = payload;
        frame.video = video;
        frame.key = key;
        m_frames.push_back(std::move(frame));
        return *this;
    }

    std::vector<Chunk> m_chunks;
    std::vector<Frame> m_frames;
};

struct StreamCase {
    std::string name;
    Stream stream;
    int32_t dataType = 2;
};

// Every lie a device stream can tell about its frames, each between honest
// frames where the lie leaves room for them.
inline std::vector<StreamCase> StreamCases() {
    std::vector<StreamCase> cases;
    auto add = [&](const char* name, Stream stream, int32_t dataType = 2) {
        cases.push_back({name, std::move(stream), dataType});
    };

    add("length beyond the chunk, then the stream ends",
        Stream().I(200, 0xA1).Lie(Cat({PHeader(5000), Filler(100, 0x5A)})));
    add("largest video length beyond the chunk",
        Stream().I(64, 0xA1).Lie(Cat({PHeader(STREAM_FORMAT_MAX_VIDEO_PAYLOAD), Filler(10, 0x5A)})));
    add("audio length beyond the chunk",
        Stream().I(64, 0xA1).Lie(Cat({AudioHeader(0xFFFF, 16, 0x01), Filler(100, 0x5A)})));
    add("lengths above the format's limit: all ones (-1 as a 32-bit word), 4 MiB + 1, 2^23 (negative as 24 bits)",
        Stream()
            .I(64, 0xA1)
            .Lie(ShortHeader(STREAM_FORMAT_KIND_P_FRAME, 0xFF, 0xFF, 0xFF, 0xFF))
            .P(50, 0xA2)
            .Lie(IHeader(0xFFFFFF, 25, 352, 288))
            .P(30, 0xA3)
            .Lie(PHeader(STREAM_FORMAT_MAX_VIDEO_PAYLOAD + 1))
            .P(20, 0xA4)
            .Lie(ShortHeader(STREAM_FORMAT_KIND_P_FRAME, 0x00, 0x00, 0x80, 0xFF))
            .Audio(40, 0xD5));
    add("audio lengths negative as 16-bit words are whole frames",
        Stream().I(64, 0xA1).Audio(0x8000, 0xD5).Audio(0xFFFF, 0x55).P(10, 0xA2));
    add("zero lengths", Stream().I(0, 0).P(0, 0).Audio(0, 0).P(10, 0xA2).I(0, 0));
    add("header cut at the chunk's end, then the stream ends",
        Stream().I(100, 0xA1).Lie(Head(IHeader(100, 25, 352, 288), 5)));
    add("header cut, and what follows makes it no header",
        Stream().I(100, 0xA1).Lie(Head(IHeader(100, 25, 352, 288), 7)).Cut().Lie(Filler(9, 0)).P(50, 0xA2));
    add("start code cut after two bytes, the next chunk starts a frame",
        Stream().I(100, 0xA1).Lie({STREAM_FORMAT_START_CODE_0, STREAM_FORMAT_START_CODE_1}).Cut().P(50, 0xA2));
    {
        Bytes noise(256);
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7 + 1);
        for (uint8_t& b : noise)
            if (b == STREAM_FORMAT_START_CODE_0) b = 0;
        add("garbage: noise, unknown kinds, the adapter's own kind codes, headers with fields out of range",
            Stream()
                .Lie(noise)
                .I(80, 0xA1)
                .Lie(Cat({Prefix('Z'), Filler(4, 0x11)}))
                .Lie(Cat({Prefix(0x00), Filler(4, 0x11)}))
                .Lie(Cat({Prefix(0xFD), Filler(12, 0x11)}))
                .Lie(Cat({Prefix(0xFC), Filler(4, 0x11)}))
                .P(40, 0xA2)
                .Lie(IHeader(10, 25, 0, 288))
                .Lie(IHeader(10, 0, 352, 288))
                .Lie(IHeader(10, 25, 352, STREAM_FORMAT_MAX_DIMENSION + 1))
                .Lie(AudioHeader(10, 16, 0x02))  // coding 2
                .Lie(AudioHeader(10, 16, 0x71))  // sample-rate code 7
                .Lie(AudioHeader(10, 12, 0x01))
                .Lie(AudioHeader(10, 0, 0x01))
                .Audio(30, 0xD5)
                .Lie({STREAM_FORMAT_START_CODE_0, STREAM_FORMAT_START_CODE_1, STREAM_FORMAT_START_CODE_2}));
    }
    // An I frame cut inside its header by an empty chunk (a buffer, 0 bytes)
    // and inside its payload by a chunk without a buffer.
    add("chunks of 0 bytes with a buffer and without one",
        Stream().I(300, 0xA1).CutBack(311, {Chunk{}}).CutBack(200, {Chunk{{}, true}}).P(20, 0xA2));
    {
        streamformat::VideoFacts largest;
        largest.frameRate = 255;
        largest.width = STREAM_FORMAT_MAX_DIMENSION;
        largest.height = STREAM_FORMAT_MAX_DIMENSION;
        largest.timeStamp = 0xFFFFFFFFu;
        add("one chunk far larger than usual: the largest frames there are",
            Stream()
                .I(STREAM_FORMAT_MAX_VIDEO_PAYLOAD, 0x31, largest)
                .P(100000, 0x32)
                .Audio(STREAM_FORMAT_MAX_SHORT_PAYLOAD, 0xD5));
    }
    {
        streamformat::AudioFacts eight, wide;
        eight.bitsPerSample = 8;
        eight.sampleRate = 48000;
        wide.bitsPerSample = 32;
        wide.sampleRate = 11025;
        streamformat::VideoFacts tiny;
        tiny.frameRate = 1;
        tiny.width = 1;
        tiny.height = 1;
        add("facts at their limits: 1 x 1 at 1 frame/s, audio claiming 8 and 32 bits",
            Stream().I(10, 0xA1, tiny).Audio(21, 0xD5, eight).Audio(33, 0x55, wide).P(5, 0xA2));
    }
    add("data types the network library does not define", Stream().I(40, 0xA1).P(8, 0xA2), -7);
    return cases;
}

}  // namespace lying
