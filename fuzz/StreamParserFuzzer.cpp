// The stream parser module through its C entries: a stream cut into chunks as
// the input's chunk plan says, every frame fetched and every byte of its
// header and payload read, each frame checked against its own header bytes.
//
// Input: an options byte (bit 0: info frames returned; bit 1: mixed mode),
// the chunk plan (ChunkPlan.h), in mixed mode an operation list (a count byte,
// 1 + count % 16 operation bytes used in turn, one per chunk), then the
// stream.
//
// Plain mode fetches every frame of every chunk and compares the frames with
// those of the same stream handed over in one piece: the parser promises that
// where the stream is cut does not matter. Mixed mode interleaves key-frame
// fetches, early stops and resets, and checks each frame on its own.
#include "ChunkPlan.h"
#include "FuzzInput.h"

#include <StreamReaderModule.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using fuzzinput::ByteReader;
using fuzzinput::ChunkPlan;

namespace {

constexpr uint32_t kSampleRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Le24(const uint8_t* p) { return Le16(p) | uint32_t{p[2]} << 16; }
uint32_t Le32(const uint8_t* p) { return Le24(p) | uint32_t{p[3]} << 24; }

volatile uint8_t g_sink;  // keeps the byte reads from being optimised away

void Touch(const uint8_t* bytes, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    g_sink = sum;
}

// What an I frame told about the video; P and B frames carry it.
struct VideoFacts {
    int32_t frameRate = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t timeStamp = 0;
    bool operator==(const VideoFacts& o) const {
        return frameRate == o.frameRate && width == o.width && height == o.height && timeStamp == o.timeStamp;
    }
};

// Everything of a frame that a consumer may read, copied out of the record.
struct FrameCopy {
    int32_t kind = 0;
    int32_t type = 0;
    VideoFacts video;
    uint16_t bitsPerSample = 0;
    int32_t sampleRate = 0;
    std::vector<uint8_t> header;
    std::vector<uint8_t> payload;
    bool operator==(const FrameCopy& o) const {
        return kind == o.kind && type == o.type && video == o.video && bitsPerSample == o.bitsPerSample &&
               sampleRate == o.sampleRate && header == o.header && payload == o.payload;
    }
};

size_t HeaderLengthOf(const ParserFrame& f) {
    return f.kind == PARSER_FRAME_KIND_VIDEO && f.type == PARSER_FRAME_TYPE_I ? STREAM_FORMAT_I_FRAME_HEADER_LENGTH
                                                                             : STREAM_FORMAT_SHORT_HEADER_LENGTH;
}

bool ReservedFieldsClear(const ParserFrame& f) {
    if (f.reserved0 != 0 || f.reserved3 != 0) return false;
    for (uint32_t word : f.reserved1)
        if (word != 0) return false;
    for (uint32_t word : f.reserved2)
        if (word != 0) return false;
    return true;
}

void CheckVideo(const ParserFrame& f, const uint8_t* h) {
    FUZZ_CHECK(f.type == PARSER_FRAME_TYPE_I || f.type == PARSER_FRAME_TYPE_P || f.type == PARSER_FRAME_TYPE_B);
    static constexpr uint8_t kKindBytes[] = {STREAM_FORMAT_KIND_I_FRAME, STREAM_FORMAT_KIND_P_FRAME,
                                             STREAM_FORMAT_KIND_B_FRAME};
    FUZZ_CHECK(h[3] == kKindBytes[f.type]);
    FUZZ_CHECK(f.payloadLength == Le24(h + 4));
    FUZZ_CHECK(f.payloadLength <= STREAM_FORMAT_MAX_VIDEO_PAYLOAD);
    FUZZ_CHECK(f.bitsPerSample == 0 && f.sampleRate == 0);
    if (f.type != PARSER_FRAME_TYPE_I) return;
    FUZZ_CHECK(f.frameRate == static_cast<int32_t>(h[7]) && f.frameRate >= 1);
    FUZZ_CHECK(f.width == static_cast<int32_t>(Le16(h + 8)));
    FUZZ_CHECK(f.height == static_cast<int32_t>(Le16(h + 10)));
    FUZZ_CHECK(f.width >= 1 && f.width <= static_cast<int32_t>(STREAM_FORMAT_MAX_DIMENSION));
    FUZZ_CHECK(f.height >= 1 && f.height <= static_cast<int32_t>(STREAM_FORMAT_MAX_DIMENSION));
    FUZZ_CHECK(f.timeStamp == Le32(h + 12));
}

void CheckAudio(const ParserFrame& f, const uint8_t* h) {
    FUZZ_CHECK(h[3] == STREAM_FORMAT_KIND_AUDIO);
    FUZZ_CHECK(f.type == 0);
    FUZZ_CHECK(f.payloadLength == Le16(h + 4));
    FUZZ_CHECK(f.bitsPerSample == h[6]);
    FUZZ_CHECK(f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32);
    FUZZ_CHECK((h[7] & 0x0Fu) == STREAM_FORMAT_CODING_G711A);
    FUZZ_CHECK((h[7] >> 4) < sizeof kSampleRates / sizeof kSampleRates[0]);
    FUZZ_CHECK(f.sampleRate == static_cast<int32_t>(kSampleRates[h[7] >> 4]));
    FUZZ_CHECK(f.frameRate == 0 && f.width == 0 && f.height == 0 && f.timeStamp == 0);
}

void CheckInfo(const ParserFrame& f, const uint8_t* h) {
    FUZZ_CHECK(h[3] == STREAM_FORMAT_KIND_STREAM_INFO);
    FUZZ_CHECK(f.type == static_cast<int32_t>(Le16(h + 6)));
    FUZZ_CHECK(f.payloadLength == Le16(h + 4));
    FUZZ_CHECK(f.frameRate == 0 && f.width == 0 && f.height == 0 && f.timeStamp == 0);
    FUZZ_CHECK(f.bitsPerSample == 0 && f.sampleRate == 0);
}

// Checks one frame against its header bytes, reads all of its bytes, and
// returns its copy.
FrameCopy Inspect(const ParserFrame* frame, bool infoFrames) {
    FUZZ_CHECK(frame != nullptr);
    const ParserFrame& f = *frame;
    FUZZ_CHECK(f.header != nullptr);
    FUZZ_CHECK(f.payload != nullptr || f.payloadLength == 0);
    FUZZ_CHECK(f.kind == PARSER_FRAME_KIND_VIDEO || f.kind == PARSER_FRAME_KIND_AUDIO ||
               (f.kind == PARSER_FRAME_KIND_STREAM_INFO && infoFrames));
    FUZZ_CHECK(ReservedFieldsClear(f));
    const size_t headerLength = HeaderLengthOf(f);
    Touch(f.header, headerLength);
    Touch(f.payload, f.payloadLength);
    const uint8_t* h = f.header;
    FUZZ_CHECK(h[0] == STREAM_FORMAT_START_CODE_0 && h[1] == STREAM_FORMAT_START_CODE_1 &&
               h[2] == STREAM_FORMAT_START_CODE_2);
    if (f.kind == PARSER_FRAME_KIND_VIDEO) CheckVideo(f, h);
    if (f.kind == PARSER_FRAME_KIND_AUDIO) CheckAudio(f, h);
    if (f.kind == PARSER_FRAME_KIND_STREAM_INFO) CheckInfo(f, h);

    FrameCopy copy;
    copy.kind = f.kind;
    copy.type = f.type;
    copy.video = {f.frameRate, f.width, f.height, f.timeStamp};
    copy.bitsPerSample = f.bitsPerSample;
    copy.sampleRate = f.sampleRate;
    copy.header.assign(h, h + headerLength);
    copy.payload.assign(f.payload, f.payload + f.payloadLength);
    return copy;
}

class Parser {
public:
    explicit Parser(bool infoFrames)
        : m_handle(STREAM_PARSER_Create(STREAM_PARSER_FORMAT_DEVICE,
                                        infoFrames ? STREAM_PARSER_OPTION_INFO_FRAMES : 0)),
          m_infoFrames(infoFrames) {
        FUZZ_CHECK(m_handle != nullptr);
    }
    ~Parser() { STREAM_PARSER_Destroy(m_handle); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    void* Handle() const { return m_handle; }
    bool InfoFrames() const { return m_infoFrames; }

    void Input(const uint8_t* chunk, size_t length) {
        FUZZ_CHECK(STREAM_PARSER_InputData(m_handle, chunk, static_cast<uint32_t>(length)) == 0);
    }

    // Fetches every frame left, checking each; the video facts that P and B
    // frames carry are followed from the I frames returned.
    void FetchAll(std::vector<FrameCopy>& frames) {
        while (const ParserFrame* frame = STREAM_PARSER_GetNextFrame(m_handle)) {
            FrameCopy copy = Inspect(frame, m_infoFrames);
            if (copy.kind == PARSER_FRAME_KIND_VIDEO) {
                if (copy.type == PARSER_FRAME_TYPE_I) m_latestKeyFrame = copy.video;
                FUZZ_CHECK(copy.video == m_latestKeyFrame);
            }
            frames.push_back(std::move(copy));
        }
        FUZZ_CHECK(STREAM_PARSER_GetNextFrame(m_handle) == nullptr);
    }

private:
    void* m_handle;
    bool m_infoFrames;
    VideoFacts m_latestKeyFrame;
};

void CheckStreamType(int32_t type) { FUZZ_CHECK(type >= 0 && type <= (STREAM_TYPE_VIDEO | STREAM_TYPE_AUDIO)); }

void RunPlain(bool infoFrames, const ChunkPlan& plan, const uint8_t* stream, size_t size) {
    Parser whole(infoFrames);
    std::vector<FrameCopy> expected;
    {
        std::vector<uint8_t> copy(stream, stream + size);
        whole.Input(copy.empty() ? reinterpret_cast<const uint8_t*>("") : copy.data(), copy.size());
        whole.FetchAll(expected);
    }

    Parser cut(infoFrames);
    std::vector<FrameCopy> frames;
    plan.Cut(stream, size, [&](const uint8_t* chunk, size_t length) {
        cut.Input(chunk, length);
        cut.FetchAll(frames);
        CheckStreamType(STREAM_PARSER_GetStreamType(cut.Handle()));
    });
    FUZZ_CHECK(frames.size() == expected.size());
    for (size_t i = 0; i < frames.size(); ++i) FUZZ_CHECK(frames[i] == expected[i]);
    FUZZ_CHECK(STREAM_PARSER_GetStreamType(cut.Handle()) == STREAM_PARSER_GetStreamType(whole.Handle()));
}

void RunMixed(bool infoFrames, const ChunkPlan& plan, ByteReader& input) {
    const size_t opCount = 1 + input.Take<uint8_t>() % 16;
    const std::vector<uint8_t> ops = input.TakeBytes(opCount);
    Parser parser(infoFrames);
    FUZZ_CHECK(STREAM_PARSER_InputData(parser.Handle(), nullptr, 0) == STREAM_PARSER_ERROR_ARGUMENT);
    size_t chunkIndex = 0;
    plan.Cut(input.Position(), input.Remaining(), [&](const uint8_t* chunk, size_t length) {
        const uint8_t op = ops.empty() ? 0 : ops[chunkIndex++ % ops.size()];
        const int32_t typeBefore = STREAM_PARSER_GetStreamType(parser.Handle());
        parser.Input(chunk, length);
        const int32_t typeAfter = STREAM_PARSER_GetStreamType(parser.Handle());
        CheckStreamType(typeAfter);
        FUZZ_CHECK((typeBefore & ~typeAfter) == 0);  // what was seen stays seen
        switch (op & 3) {
        case 0:
            while (const ParserFrame* frame = STREAM_PARSER_GetNextFrame(parser.Handle()))
                Inspect(frame, infoFrames);
            break;
        case 1:
            while (const ParserFrame* frame = STREAM_PARSER_GetNextKeyFrame(parser.Handle())) {
                FUZZ_CHECK(frame->kind == PARSER_FRAME_KIND_VIDEO && frame->type == PARSER_FRAME_TYPE_I);
                Inspect(frame, infoFrames);
            }
            break;
        case 2:
            for (int n = op >> 2; n > 0; --n) {
                const ParserFrame* frame = STREAM_PARSER_GetNextFrame(parser.Handle());
                if (frame == nullptr) break;
                Inspect(frame, infoFrames);
            }
            break;
        case 3:
            FUZZ_CHECK(STREAM_PARSER_Reset(parser.Handle()) == 0);
            FUZZ_CHECK(STREAM_PARSER_GetNextFrame(parser.Handle()) == nullptr);
            FUZZ_CHECK(STREAM_PARSER_GetStreamType(parser.Handle()) == 0);
            break;
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader input(data, size);
    const uint8_t options = input.Take<uint8_t>();
    const bool infoFrames = (options & 1) != 0;
    const ChunkPlan plan(input);
    if ((options & 2) != 0)
        RunMixed(infoFrames, plan, input);
    else
        RunPlain(infoFrames, plan, input.Position(), input.Remaining());
    return 0;
}
