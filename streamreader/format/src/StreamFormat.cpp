/*
 * Builds device-format frames in two layers. The header writers check the values, then fill a
 * caller's buffer and return the length, with 0 meaning refused. The appenders build that header
 * on the stack and pass it with its length to AppendFrame, which turns a 0 into false before
 * touching the output. No state is kept between calls.
 */
#include "StreamFormat.h"

namespace streamformat {
namespace {

// The position is the rate code stored in the audio header, so the order is part of the format:
// 8000 is 0, 48000 is 6.
constexpr uint32_t kSampleRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

// Shifts and casts make the bytes independent of the host's byte order: 352 (0x0160) is stored as
// 60 01.
void WriteLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// Bits above the 24th are dropped, so callers check the range first; the largest video payload,
// 0x400000, fits and is stored as 00 00 40.
void WriteLe24(uint8_t* p, uint32_t v) {
    WriteLe16(p, v);
    p[2] = static_cast<uint8_t>(v >> 16);
}
void WriteLe32(uint8_t* p, uint32_t v) {
    WriteLe24(p, v);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void WritePrefix(uint8_t* header, uint8_t kind) {
    header[0] = STREAM_FORMAT_START_CODE_0;
    header[1] = STREAM_FORMAT_START_CODE_1;
    header[2] = STREAM_FORMAT_START_CODE_2;
    header[3] = kind;
}

// The length is checked before the first store, so a refused call leaves the header buffer
// untouched.
size_t WriteVideoHeader(uint8_t* header, uint8_t kind, size_t payloadLength) {
    if (payloadLength > STREAM_FORMAT_MAX_VIDEO_PAYLOAD) return 0;
    WritePrefix(header, kind);
    WriteLe24(header + 4, static_cast<uint32_t>(payloadLength));
    header[7] = 0;
    return STREAM_FORMAT_SHORT_HEADER_LENGTH;
}

// Index of a sample rate in the header's rate codes, or -1.
int SampleRateCode(uint32_t sampleRate) {
    for (size_t i = 0; i < sizeof kSampleRates / sizeof kSampleRates[0]; ++i) {
        if (kSampleRates[i] == sampleRate) return static_cast<int>(i);
    }
    return -1;
}

bool FitsDimension(uint32_t v) { return v != 0 && v <= STREAM_FORMAT_MAX_DIMENSION; }

bool AppendFrame(std::vector<uint8_t>& out, const uint8_t* header, size_t headerLength,
                 const uint8_t* payload, size_t length) {
    // Both refusals come before the first insert, which keeps `out` unchanged on failure. A null
    // payload is accepted with length 0 and gives a frame of a header alone.
    if (headerLength == 0 || (payload == nullptr && length != 0)) return false;
    // The payload must not point into `out`, since this insert may move the vector's storage.
    out.insert(out.end(), header, header + headerLength);
    if (length != 0) out.insert(out.end(), payload, payload + length);
    return true;
}

}  // namespace

size_t WriteIFrameHeader(uint8_t* header, const VideoFacts& facts, size_t payloadLength) {
    // The upper limits also keep the narrowing stores below lossless: the rate fits one byte and
    // each dimension two.
    if (payloadLength > STREAM_FORMAT_MAX_VIDEO_PAYLOAD || facts.frameRate == 0 ||
        facts.frameRate > 255 || !FitsDimension(facts.width) || !FitsDimension(facts.height))
        return 0;
    WritePrefix(header, STREAM_FORMAT_KIND_I_FRAME);
    WriteLe24(header + 4, static_cast<uint32_t>(payloadLength));
    header[7] = static_cast<uint8_t>(facts.frameRate);
    WriteLe16(header + 8, facts.width);
    WriteLe16(header + 10, facts.height);
    WriteLe32(header + 12, facts.timeStamp);
    return STREAM_FORMAT_I_FRAME_HEADER_LENGTH;
}

size_t WritePFrameHeader(uint8_t* header, size_t payloadLength) {
    return WriteVideoHeader(header, STREAM_FORMAT_KIND_P_FRAME, payloadLength);
}

size_t WriteBFrameHeader(uint8_t* header, size_t payloadLength) {
    return WriteVideoHeader(header, STREAM_FORMAT_KIND_B_FRAME, payloadLength);
}

size_t WriteAudioHeader(uint8_t* header, const AudioFacts& facts, size_t payloadLength) {
    const int rateCode = SampleRateCode(facts.sampleRate);
    const uint32_t bits = facts.bitsPerSample;
    // The bit tests together let through just 8, 16, 24 and 32.
    if (payloadLength > STREAM_FORMAT_MAX_SHORT_PAYLOAD || rateCode < 0 || bits == 0 || bits > 32 ||
        bits % 8 != 0)
        return 0;
    WritePrefix(header, STREAM_FORMAT_KIND_AUDIO);
    WriteLe16(header + 4, static_cast<uint32_t>(payloadLength));
    header[6] = static_cast<uint8_t>(bits);
    // The shift binds tighter than the OR, so the rate code lands in the high four bits: 48000 Hz
    // gives 1 | 6 << 4 = 0x61.
    header[7] = static_cast<uint8_t>(STREAM_FORMAT_CODING_G711A | static_cast<uint32_t>(rateCode) << 4);
    return STREAM_FORMAT_SHORT_HEADER_LENGTH;
}

size_t WriteInfoHeader(uint8_t* header, uint16_t infoType, size_t payloadLength) {
    if (payloadLength > STREAM_FORMAT_MAX_SHORT_PAYLOAD) return 0;
    WritePrefix(header, STREAM_FORMAT_KIND_STREAM_INFO);
    WriteLe16(header + 4, static_cast<uint32_t>(payloadLength));
    // Every 16-bit info type is accepted; the payload length alone can cause a refusal.
    WriteLe16(header + 6, infoType);
    return STREAM_FORMAT_SHORT_HEADER_LENGTH;
}

bool AppendIFrame(std::vector<uint8_t>& out, const VideoFacts& facts, const uint8_t* payload,
                  size_t length) {
    uint8_t header[STREAM_FORMAT_MAX_HEADER_LENGTH];
    // The argument order does not matter: `header` passes as a pointer, and AppendFrame reads the
    // bytes after the writer has filled them. On a refusal the array stays uninitialised, but the
    // 0 length stops it from being read.
    return AppendFrame(out, header, WriteIFrameHeader(header, facts, length), payload, length);
}

bool AppendPFrame(std::vector<uint8_t>& out, const uint8_t* payload, size_t length) {
    uint8_t header[STREAM_FORMAT_MAX_HEADER_LENGTH];
    return AppendFrame(out, header, WritePFrameHeader(header, length), payload, length);
}

bool AppendBFrame(std::vector<uint8_t>& out, const uint8_t* payload, size_t length) {
    uint8_t header[STREAM_FORMAT_MAX_HEADER_LENGTH];
    return AppendFrame(out, header, WriteBFrameHeader(header, length), payload, length);
}

bool AppendAudioFrame(std::vector<uint8_t>& out, const AudioFacts& facts, const uint8_t* payload,
                      size_t length) {
    uint8_t header[STREAM_FORMAT_MAX_HEADER_LENGTH];
    return AppendFrame(out, header, WriteAudioHeader(header, facts, length), payload, length);
}

bool AppendInfoFrame(std::vector<uint8_t>& out, uint16_t infoType, const uint8_t* payload,
                     size_t length) {
    uint8_t header[STREAM_FORMAT_MAX_HEADER_LENGTH];
    return AppendFrame(out, header, WriteInfoHeader(header, infoType, length), payload, length);
}

}  // namespace streamformat
