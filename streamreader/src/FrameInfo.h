// What one frame header says, decoded.
#pragma once

#include <StreamReaderModule.h>

#include <cstddef>
#include <cstdint>

struct FrameInfo {
    uint32_t headerLength = 0;
    uint32_t payloadLength = 0;
    int32_t kind = 0;  // PARSER_FRAME_KIND_*
    int32_t type = 0;  // PARSER_FRAME_TYPE_* or the info type
    // I frames only.
    uint32_t frameRate = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t timeStamp = 0;
    // Audio frames only.
    uint16_t bitsPerSample = 0;
    uint32_t sampleRate = 0;

    size_t TotalLength() const { return size_t{headerLength} + payloadLength; }
    bool IsKeyFrame() const { return kind == PARSER_FRAME_KIND_VIDEO && type == PARSER_FRAME_TYPE_I; }
};
