// Turns H.264 access units and G.711 audio from RTP into frames of the
// device stream format: I frames (the parameter sets and IDR slices of a
// picture, with the picture size and frame rate of the sequence parameter
// set and a time from the RTP clock), P frames and A-law audio frames.
// Pictures before the first IDR picture are left out. Buffers are kept from
// frame to frame: nothing is allocated once they have grown.
#pragma once

#include "H264Depacketizer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standard {

// Receives each frame whole; the bytes are valid during the call.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void OnFrame(const uint8_t* frame, size_t length) = 0;
};

class StreamAssembler : public AccessUnitSink {
public:
    // `parameterSets`: the sprop-parameter-sets of the description, used
    // until the stream sends its own; `sdpFrameRate` 0 when not given.
    StreamAssembler(FrameSink& sink, uint32_t videoClockRate, const std::vector<std::vector<uint8_t>>& parameterSets,
                    uint32_t sdpFrameRate);

    void OnAccessUnit(const uint8_t* unit, size_t length, uint32_t rtpTimestamp) override;
    // One RTP packet of G.711 audio; mu-law is converted to A-law.
    void OnAudio(const uint8_t* samples, size_t length, bool muLaw, uint32_t sampleRate);

    // Frames resume with the next I frame (the stream jumped: a seek).
    void AwaitKeyFrame() { m_seenKeyFrame = false; }

    uint64_t FramesWritten() const { return m_frames; }

private:
    void KeepParameterSet(const uint8_t* nal, size_t length);
    void ReadSequenceFacts();
    uint32_t FrameRate() const;
    uint32_t MillisecondsOf(uint32_t rtpTimestamp);

    FrameSink& m_sink;
    uint32_t m_clockRate;
    uint32_t m_sdpFrameRate;
    std::vector<uint8_t> m_sps;
    std::vector<uint8_t> m_pps;
    bool m_spsRead = false;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_spsFrameRate = 0;
    uint32_t m_measuredRate = 0;
    bool m_seenKeyFrame = false;
    bool m_haveFirstTime = false;
    uint32_t m_lastRtp = 0;
    uint64_t m_rtpTicks = 0;  // since the first picture, unwrapped
    std::vector<uint8_t> m_payload;
    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_audio;
    uint64_t m_frames = 0;
    bool m_sizeRefusalTraced = false;
};

}  // namespace standard
