// Builds a device stream with streamformat and records, for every frame, what
// the parser must return for it.
#pragma once

#include <StreamFormat.h>
#include <StreamReaderModule.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

// Owns copies of its bytes, so it outlives the chunk. StreamBuilder fills one per frame it expects
// and CopyFrame one per frame received, which makes operator== the whole check. The zero defaults
// are expected values too: an audio frame must report width 0.
struct ExpectedFrame {
    std::vector<uint8_t> header;
    std::vector<uint8_t> payload;
    int32_t kind = 0;
    int32_t type = 0;
    int32_t frameRate = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t timeStamp = 0;
    uint16_t bitsPerSample = 0;
    int32_t sampleRate = 0;
};

// A field added to ExpectedFrame must be compared here as well, or a wrong value in it goes
// unnoticed.
inline bool operator==(const ExpectedFrame& a, const ExpectedFrame& b) {
    return a.header == b.header && a.payload == b.payload && a.kind == b.kind && a.type == b.type &&
           a.frameRate == b.frameRate && a.width == b.width && a.height == b.height &&
           a.timeStamp == b.timeStamp && a.bitsPerSample == b.bitsPerSample &&
           a.sampleRate == b.sampleRate;
}

// Each appending call notes the segment start, appends the encoded bytes and then records the
// expected frame, so the vectors stay in stream order. The same seed and the same calls give the
// same stream.
class StreamBuilder {
public:
    explicit StreamBuilder(uint32_t seed = 1) : m_random(seed) {}

    std::vector<uint8_t> bytes;
    std::vector<ExpectedFrame> frames;
    std::vector<size_t> segmentStarts;  // where each frame or garbage run begins
    // Grows together with `frames`: entry i is the end of frames[i].
    std::vector<size_t> frameEnds;      // where each expected frame ends

    // Payload of random bytes with start codes and valid-looking headers
    // planted in it, which the parser must not mistake for frames.
    std::vector<uint8_t> Payload(size_t length) {
        std::vector<uint8_t> payload(length);
        for (auto& b : payload) b = static_cast<uint8_t>(m_random());
        static const uint8_t kPlanted[] = {0xB4, 0x7E, 0x2D, 0x50, 0x04, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x01, 0x67};
        // The first copy goes to offset 5, so payloads under 18 bytes get none. One of 3000 bytes
        // gets three, at 5, 1002 and 1999; a fourth at 2996 would run past the end.
        for (size_t at = 5; at + sizeof kPlanted <= length; at += 997)
            std::copy(std::begin(kPlanted), std::end(kPlanted), payload.begin() + static_cast<long>(at));
        return payload;
    }

    StreamBuilder& IFrame(const streamformat::VideoFacts& facts, size_t length) {
        const auto payload = Payload(length);
        Begin();
        EXPECT_TRUE(streamformat::AppendIFrame(bytes, facts, payload.data(), payload.size()));
        // Set before Record, which reads it for this frame and for the P and B frames that follow.
        m_video = facts;
        Record(STREAM_FORMAT_I_FRAME_HEADER_LENGTH, payload, PARSER_FRAME_KIND_VIDEO, PARSER_FRAME_TYPE_I);
        return *this;
    }
    StreamBuilder& PFrame(size_t length) {
        const auto payload = Payload(length);
        Begin();
        EXPECT_TRUE(streamformat::AppendPFrame(bytes, payload.data(), payload.size()));
        Record(STREAM_FORMAT_SHORT_HEADER_LENGTH, payload, PARSER_FRAME_KIND_VIDEO, PARSER_FRAME_TYPE_P);
        return *this;
    }
    StreamBuilder& BFrame(size_t length) {
        const auto payload = Payload(length);
        Begin();
        EXPECT_TRUE(streamformat::AppendBFrame(bytes, payload.data(), payload.size()));
        Record(STREAM_FORMAT_SHORT_HEADER_LENGTH, payload, PARSER_FRAME_KIND_VIDEO, PARSER_FRAME_TYPE_B);
        return *this;
    }
    StreamBuilder& Audio(const streamformat::AudioFacts& facts, size_t length) {
        const auto payload = Payload(length);
        Begin();
        EXPECT_TRUE(streamformat::AppendAudioFrame(bytes, facts, payload.data(), payload.size()));
        Record(STREAM_FORMAT_SHORT_HEADER_LENGTH, payload, PARSER_FRAME_KIND_AUDIO, 0);
        // Record fills in video facts only, so the audio values go into the entry it has just
        // pushed.
        frames.back().bitsPerSample = static_cast<uint16_t>(facts.bitsPerSample);
        frames.back().sampleRate = static_cast<int32_t>(facts.sampleRate);
        return *this;
    }
    StreamBuilder& Info(uint16_t infoType, size_t length, bool delivered) {
        const auto payload = Payload(length);
        Begin();
        EXPECT_TRUE(streamformat::AppendInfoFrame(bytes, infoType, payload.data(), payload.size()));
        // An info frame that is not delivered is still in the stream and still counts as a
        // segment; only the expectation is left out.
        if (delivered) Record(STREAM_FORMAT_SHORT_HEADER_LENGTH, payload, PARSER_FRAME_KIND_STREAM_INFO, infoType);
        return *this;
    }
    StreamBuilder& Garbage(std::vector<uint8_t> junk) {
        Begin();
        bytes.insert(bytes.end(), junk.begin(), junk.end());
        return *this;
    }
    // A header prefix that turns out invalid (width 0) and hides a complete
    // empty audio frame at its offset 4: the audio frame is real.
    StreamBuilder& GarbageHidingAudioFrame() {
        Begin();
        static const uint8_t kHidden[] = {0xB4, 0x7E, 0x2D, 0x49, 0xB4, 0x7E, 0x2D, 0x41,
                                          0x00, 0x00, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00};
        bytes.insert(bytes.end(), std::begin(kHidden), std::end(kHidden));
        ExpectedFrame f;
        f.header.assign(kHidden + 4, kHidden + 12);
        f.kind = PARSER_FRAME_KIND_AUDIO;
        f.bitsPerSample = 16;
        f.sampleRate = 8000;
        frames.push_back(f);
        // The hidden frame is its 8-byte header alone, at offsets 4 to 11 of the 16 bytes, so it
        // ends 4 bytes before the end.
        frameEnds.push_back(bytes.size() - 4);
        return *this;
    }
    // Random bytes without the start code's first byte.
    StreamBuilder& RandomGarbage(size_t length) {
        std::vector<uint8_t> junk(length);
        for (auto& b : junk) {
            // The draws advance the generator that Payload uses too, so adding garbage changes the
            // payloads after it.
            do b = static_cast<uint8_t>(m_random());
            while (b == STREAM_FORMAT_START_CODE_0);
        }
        return Garbage(junk);
    }

private:
    // Must run before the bytes are appended, as it takes the current end as the start.
    void Begin() { segmentStarts.push_back(bytes.size()); }
    void Record(size_t headerLength, const std::vector<uint8_t>& payload, int32_t kind, int32_t type) {
        ExpectedFrame f;
        // Counts back from the end, so Record must directly follow the append. With 118 bytes in
        // the stream, a payload of 10 and a header of 8, the header starts at 100.
        const size_t start = bytes.size() - payload.size() - headerLength;
        f.header.assign(bytes.begin() + static_cast<long>(start),
                        bytes.begin() + static_cast<long>(start + headerLength));
        f.payload = payload;
        f.kind = kind;
        f.type = type;
        if (kind == PARSER_FRAME_KIND_VIDEO && m_video) {
            f.frameRate = static_cast<int32_t>(m_video->frameRate);
            f.width = static_cast<int32_t>(m_video->width);
            f.height = static_cast<int32_t>(m_video->height);
            f.timeStamp = m_video->timeStamp;
        }
        frames.push_back(f);
        frameEnds.push_back(bytes.size());
    }

    std::mt19937 m_random;
    std::optional<streamformat::VideoFacts> m_video;
};
