// Interleaved RTP packets of video (channel 0) and audio (channel 2): the
// H.264 depacketiser, the G.711 conversion and the stream format frames.
#include "FuzzInput.h"
#include "H264Depacketizer.h"
#include "RtpPacket.h"
#include "StreamAssembler.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct CheckedFrames : standard::FrameSink {
    void OnFrame(const uint8_t* frame, size_t length) override {
        // Every frame starts with the format's start code.
        if (length < 8 || frame[0] != 0xB4 || frame[1] != 0x7E || frame[2] != 0x2D) {
            std::fprintf(stderr, "fuzz invariant broken: a frame without its start code\n");
            std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckedFrames frames;
    standard::StreamAssembler assembler(frames, 90000, {}, 0);
    standard::H264Depacketizer depacketizer;
    // '$', channel, 16-bit length, packet; as the interleaved framing carries them.
    size_t at = 0;
    while (at + 4 <= size) {
        const uint8_t channel = data[at + 1];
        const size_t length = std::min<size_t>(static_cast<size_t>(data[at + 2] << 8 | data[at + 3]), size - at - 4);
        const uint8_t* packet = data + at + 4;
        at += 4 + length;
        const auto rtp = standard::ParseRtpPacket(packet, length);
        if (!rtp) continue;
        if (channel % 4 == 0) depacketizer.Push(*rtp, assembler);
        else assembler.OnAudio(rtp->payload, rtp->payloadLength, channel % 4 == 1, 8000);
    }
    depacketizer.Flush(assembler);
    return 0;
}
