// Frames for the AVI writer's tests, as the stream session hands them over:
// a header block and the parser's record of the frame.
#pragma once

#include "platform/AviTestMedia.h"

#include "writers/CAVIConver.h"

#include <StreamReaderModule.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace avitest {

inline ParserFrame VideoParserFrame(int32_t type, const uint8_t* payload, size_t length, int32_t width = 352,
                                    int32_t height = 288, int32_t frameRate = 25)
{
    ParserFrame frame{};
    frame.payload = payload;
    frame.payloadLength = uint32_t(length);
    frame.kind = PARSER_FRAME_KIND_VIDEO;
    frame.type = type;
    frame.frameRate = frameRate;
    frame.width = width;
    frame.height = height;
    return frame;
}

inline ParserFrame AudioParserFrame(const uint8_t* payload, size_t length, int32_t sampleRate = 8000,
                                    uint16_t bitsPerSample = 16)
{
    ParserFrame frame{};
    frame.payload = payload;
    frame.payloadLength = uint32_t(length);
    frame.kind = PARSER_FRAME_KIND_AUDIO;
    frame.bitsPerSample = bitsPerSample;
    frame.sampleRate = sampleRate;
    return frame;
}

// Hands the frame over as the stream session does, with its header block
// and the picture values of its record.
inline int32_t Hand(CDecodeConvert& writer, const ParserFrame& frame)
{
    static const uint8_t kHeaderBlock[16] = {};
    const int32_t headerLength = frame.kind == PARSER_FRAME_KIND_VIDEO && frame.type == PARSER_FRAME_TYPE_I ? 16 : 8;
    return writer.WriteFrame(kHeaderBlock, headerLength, frame.width, frame.height, frame.frameRate, &frame);
}

// Fixture frame i (the fixture repeats) as a device sends it: the video frame
// followed by the 40 ms of A-law audio that goes with it. Returns the video
// frame's result and the audio frame's.
inline std::pair<int32_t, int32_t> HandFixtureFrame(CDecodeConvert& writer, size_t i)
{
    const TestMedia& media = Fixtures();
    const size_t index = i % media.frames.size();
    const FrameSpan& span = media.frames[index];
    const int32_t video = Hand(writer, VideoParserFrame(span.key ? PARSER_FRAME_TYPE_I : PARSER_FRAME_TYPE_P,
                                                        media.FrameData(index), span.length, kWidth, kHeight,
                                                        kFrameRate));
    const int32_t audio =
        Hand(writer, AudioParserFrame(media.alaw.data() + index * kAlawBytesPerFrame, kAlawBytesPerFrame));
    return {video, audio};
}

inline void HandFixtures(CDecodeConvert& writer, size_t frames)
{
    for (size_t i = 0; i < frames; ++i)
        HandFixtureFrame(writer, i);
}

}  // namespace avitest
