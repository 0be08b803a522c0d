// Feeds a stream to a parser in given chunks and collects every frame. Each
// chunk lives in its own exactly sized buffer that is overwritten with
// start-code bytes once its frames are taken, so a parser that kept reading a
// chunk it was done with returns wrong frames.
#pragma once

#include "StreamBuilder.h"

#include <StreamReaderModule.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

inline ExpectedFrame CopyFrame(const ParserFrame& f) {
    ExpectedFrame copy;
    const size_t headerLength = f.kind == PARSER_FRAME_KIND_VIDEO && f.type == PARSER_FRAME_TYPE_I
                                    ? STREAM_FORMAT_I_FRAME_HEADER_LENGTH
                                    : STREAM_FORMAT_SHORT_HEADER_LENGTH;
    copy.header.assign(f.header, f.header + headerLength);
    copy.payload.assign(f.payload, f.payload + f.payloadLength);
    copy.kind = f.kind;
    copy.type = f.type;
    copy.frameRate = f.frameRate;
    copy.width = f.width;
    copy.height = f.height;
    copy.timeStamp = f.timeStamp;
    copy.bitsPerSample = f.bitsPerSample;
    copy.sampleRate = f.sampleRate;
    return copy;
}

class ParserDriver {
public:
    explicit ParserDriver(int32_t options = STREAM_PARSER_OPTION_INFO_FRAMES)
        : m_parser(STREAM_PARSER_Create(STREAM_PARSER_FORMAT_DEVICE, options)) {}
    ~ParserDriver() { STREAM_PARSER_Destroy(m_parser); }
    ParserDriver(const ParserDriver&) = delete;
    ParserDriver& operator=(const ParserDriver&) = delete;

    void* Parser() const { return m_parser; }

    // Feeds bytes[from, from + length) as one chunk and takes every frame.
    void Feed(const std::vector<uint8_t>& bytes, size_t from, size_t length) {
        std::unique_ptr<uint8_t[]> chunk(new uint8_t[length == 0 ? 1 : length]);
        if (length != 0) std::memcpy(chunk.get(), bytes.data() + from, length);
        ASSERT_EQ(0, STREAM_PARSER_InputData(m_parser, chunk.get(), static_cast<uint32_t>(length)));
        while (const ParserFrame* f = STREAM_PARSER_GetNextFrame(m_parser)) frames.push_back(CopyFrame(*f));
        std::fill(chunk.get(), chunk.get() + length, uint8_t{STREAM_FORMAT_START_CODE_0});
    }

    // Feeds the whole stream, cut before each of the ascending `cuts`.
    void FeedCut(const std::vector<uint8_t>& bytes, const std::vector<size_t>& cuts) {
        size_t from = 0;
        for (size_t cut : cuts) {
            if (cut <= from || cut >= bytes.size()) continue;
            Feed(bytes, from, cut - from);
            from = cut;
        }
        Feed(bytes, from, bytes.size() - from);
    }

    std::vector<ExpectedFrame> frames;

private:
    void* m_parser;
};
