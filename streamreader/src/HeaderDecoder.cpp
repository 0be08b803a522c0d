/*
 * Turns the leading bytes of a possible frame into a FrameInfo, or says that they are garbage or
 * too few to judge. CheckHeader compares the start code, looks up the header length by kind and
 * only then lets Decode read the fields, so the decoders may index the whole header without
 * checking bounds. The decoders write into the caller's FrameInfo before they validate, so its
 * contents count only when the result is Valid.
 */
#include "HeaderDecoder.h"

#include <StreamReaderModule.h>

namespace {

constexpr size_t kKindOffset = 3;
constexpr size_t kPrefixLength = 4;  // start code and kind

// Indexed by the high four bits of an audio header's byte 7: 0x2 in that half selects 16000, and 7
// or more is out of range.
constexpr uint32_t kSampleRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

// Each byte is widened to uint32_t before shifting, so a top byte of 0x80 or more cannot overflow
// a signed int. The bytes 10 27 read as 0x2710, which is 10000.
uint32_t ReadLe16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t ReadLe24(const uint8_t* p) { return ReadLe16(p) | uint32_t{p[2]} << 16; }
uint32_t ReadLe32(const uint8_t* p) { return ReadLe24(p) | uint32_t{p[3]} << 24; }

// Header length of a kind, 0 for an unknown kind.
size_t HeaderLengthOf(uint8_t kind) {
    switch (kind) {
    case STREAM_FORMAT_KIND_I_FRAME:
        return STREAM_FORMAT_I_FRAME_HEADER_LENGTH;
    case STREAM_FORMAT_KIND_P_FRAME:
    case STREAM_FORMAT_KIND_B_FRAME:
    case STREAM_FORMAT_KIND_AUDIO:
    case STREAM_FORMAT_KIND_STREAM_INFO:
        return STREAM_FORMAT_SHORT_HEADER_LENGTH;
    default:
        return 0;
    }
}

bool StartCodeMatches(const uint8_t* bytes, size_t available) {
    static constexpr uint8_t kStartCode[] = {STREAM_FORMAT_START_CODE_0, STREAM_FORMAT_START_CODE_1,
                                             STREAM_FORMAT_START_CODE_2};
    // Compares only the bytes present, so one or two matching bytes at the end of a chunk pass
    // here and CheckHeader answers NeedMore instead of dropping them.
    for (size_t i = 0; i < sizeof kStartCode && i < available; ++i) {
        if (bytes[i] != kStartCode[i]) return false;
    }
    return true;
}

bool DecodeIFrame(const uint8_t* h, FrameInfo& info) {
    info.kind = PARSER_FRAME_KIND_VIDEO;
    info.type = PARSER_FRAME_TYPE_I;
    info.payloadLength = ReadLe24(h + 4);
    info.frameRate = h[7];
    info.width = ReadLe16(h + 8);
    info.height = ReadLe16(h + 10);
    info.timeStamp = ReadLe32(h + 12);
    return info.payloadLength <= STREAM_FORMAT_MAX_VIDEO_PAYLOAD && info.frameRate != 0 &&
           info.width != 0 && info.width <= STREAM_FORMAT_MAX_DIMENSION && info.height != 0 &&
           info.height <= STREAM_FORMAT_MAX_DIMENSION;
}

bool DecodeOtherVideoFrame(const uint8_t* h, int32_t type, FrameInfo& info) {
    info.kind = PARSER_FRAME_KIND_VIDEO;
    info.type = type;
    info.payloadLength = ReadLe24(h + 4);
    return info.payloadLength <= STREAM_FORMAT_MAX_VIDEO_PAYLOAD;
}

bool DecodeAudioFrame(const uint8_t* h, FrameInfo& info) {
    info.kind = PARSER_FRAME_KIND_AUDIO;
    info.type = 0;
    info.payloadLength = ReadLe16(h + 4);
    const uint32_t bits = h[6];
    const uint32_t coding = h[7] & 0x0Fu;
    const uint32_t rateCode = h[7] >> 4;
    if (coding != STREAM_FORMAT_CODING_G711A || rateCode >= sizeof kSampleRates / sizeof kSampleRates[0])
        return false;
    // Leaves 8, 16, 24 and 32. Zero needs its own test because 0 % 8 is also 0.
    if (bits == 0 || bits > 32 || bits % 8 != 0) return false;
    info.bitsPerSample = static_cast<uint16_t>(bits);
    info.sampleRate = kSampleRates[rateCode];
    return true;
}

bool DecodeInfoFrame(const uint8_t* h, FrameInfo& info) {
    info.kind = PARSER_FRAME_KIND_STREAM_INFO;
    info.type = static_cast<int32_t>(ReadLe16(h + 6));
    info.payloadLength = ReadLe16(h + 4);
    return true;
}

bool Decode(const uint8_t* h, FrameInfo& info) {
    switch (h[kKindOffset]) {
    case STREAM_FORMAT_KIND_I_FRAME:
        return DecodeIFrame(h, info);
    case STREAM_FORMAT_KIND_P_FRAME:
        return DecodeOtherVideoFrame(h, PARSER_FRAME_TYPE_P, info);
    case STREAM_FORMAT_KIND_B_FRAME:
        return DecodeOtherVideoFrame(h, PARSER_FRAME_TYPE_B, info);
    case STREAM_FORMAT_KIND_AUDIO:
        return DecodeAudioFrame(h, info);
    // Only the stream info kind gets here, since CheckHeader has already turned away kinds without
    // a header length. A new kind added to HeaderLengthOf needs its own case, or it would be
    // decoded as an info frame.
    default:
        return DecodeInfoFrame(h, info);
    }
}

}  // namespace

HeaderCheck CheckHeader(const uint8_t* bytes, size_t available, FrameInfo& info) {
    if (!StartCodeMatches(bytes, available)) return HeaderCheck::Invalid;
    if (available < kPrefixLength) return HeaderCheck::NeedMore;
    const size_t headerLength = HeaderLengthOf(bytes[kKindOffset]);
    if (headerLength == 0) return HeaderCheck::Invalid;
    if (available < headerLength) return HeaderCheck::NeedMore;
    info = FrameInfo{};
    info.headerLength = static_cast<uint32_t>(headerLength);
    return Decode(bytes, info) ? HeaderCheck::Valid : HeaderCheck::Invalid;
}

size_t HeaderBytesWanted(const uint8_t* bytes, size_t available) {
    // An unknown kind also yields 4, because those bytes are enough for CheckHeader to reject it.
    if (available < kPrefixLength) return kPrefixLength;
    const size_t headerLength = HeaderLengthOf(bytes[kKindOffset]);
    return headerLength != 0 ? headerLength : kPrefixLength;
}
