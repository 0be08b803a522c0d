// Cuts delivered stream bytes into frames with our stream parser module, fed
// chunk by chunk as they were delivered.
#pragma once

#include <StreamReaderModule.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace netsdktest {

struct ParsedFrame {
    int32_t kind = 0;
    int32_t type = 0;
    std::vector<uint8_t> payload;
    uint32_t timeStamp = 0;
    int32_t frameRate = 0, width = 0, height = 0;
    int32_t sampleRate = 0;
};

// `chunks` are the sizes in which to feed the bytes (empty: all at once).
inline std::vector<ParsedFrame> ParseStream(const std::vector<uint8_t>& bytes, const std::vector<size_t>& chunks = {}) {
    std::vector<ParsedFrame> frames;
    void* parser = STREAM_PARSER_Create(STREAM_PARSER_FORMAT_DEVICE, 0);
    const auto feed = [&](const uint8_t* data, size_t length) {
        if (STREAM_PARSER_InputData(parser, data, static_cast<uint32_t>(length)) != 0) return;
        while (const ParserFrame* f = STREAM_PARSER_GetNextFrame(parser)) {
            ParsedFrame frame;
            frame.kind = f->kind;
            frame.type = f->type;
            frame.payload.assign(f->payload, f->payload + f->payloadLength);
            frame.timeStamp = f->timeStamp;
            frame.frameRate = f->frameRate;
            frame.width = f->width;
            frame.height = f->height;
            frame.sampleRate = f->sampleRate;
            frames.push_back(std::move(frame));
        }
    };
    size_t offset = 0;
    for (const size_t length : chunks) {
        if (offset + length > bytes.size()) break;
        feed(bytes.data() + offset, length);
        offset += length;
    }
    if (offset < bytes.size()) feed(bytes.data() + offset, bytes.size() - offset);
    STREAM_PARSER_Destroy(parser);
    return frames;
}

// The payloads of one kind of frame, joined.
inline std::vector<uint8_t> JoinedPayloads(const std::vector<ParsedFrame>& frames, int32_t kind) {
    std::vector<uint8_t> joined;
    for (const ParsedFrame& frame : frames)
        if (frame.kind == kind) joined.insert(joined.end(), frame.payload.begin(), frame.payload.end());
    return joined;
}

}  // namespace netsdktest
