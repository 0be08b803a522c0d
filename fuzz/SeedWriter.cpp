// Writes the seed corpora of the fuzzers: fuzz_seed_writer <corpus directory>
// fills <corpus directory>/<fuzzer>/ with a few small inputs each, streams
// made with streamformat and laid out as each fuzzer reads its input.
#include "ChunkPlan.h"
#include "FuzzInput.h"

#include <StreamFormat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using fuzzinput::ByteWriter;
using fuzzinput::ChunkPlan;

namespace {

// A payload that looks like H.264 in Annex B form, with a start code of our
// stream format planted inside so that payloads are not taken for frames.
std::vector<uint8_t> Payload(size_t length, uint8_t fill) {
    std::vector<uint8_t> payload(length, fill);
    static const uint8_t kNal[] = {0x00, 0x00, 0x00, 0x01, 0x65};
    for (size_t i = 0; i < sizeof kNal && i < length; ++i) payload[i] = kNal[i];
    static const uint8_t kPlanted[] = {0xB4, 0x7E, 0x2D, 0x50, 0x10, 0x00, 0x00, 0x00};
    if (length >= 32)
        for (size_t i = 0; i < sizeof kPlanted; ++i) payload[16 + i] = kPlanted[i];
    return payload;
}

// A stream of every frame kind, with garbage between some frames.
class StreamSketch {
public:
    StreamSketch& I(size_t length, streamformat::VideoFacts facts = {}) {
        const auto p = Payload(length, 0x11);
        streamformat::AppendIFrame(bytes, facts, p.data(), p.size());
        return *this;
    }
    StreamSketch& P(size_t length) {
        const auto p = Payload(length, 0x22);
        streamformat::AppendPFrame(bytes, p.data(), p.size());
        return *this;
    }
    StreamSketch& B(size_t length) {
        const auto p = Payload(length, 0x33);
        streamformat::AppendBFrame(bytes, p.data(), p.size());
        return *this;
    }
    StreamSketch& Audio(size_t length, streamformat::AudioFacts facts = {}) {
        const std::vector<uint8_t> p(length, 0xD5);  // A-law silence
        streamformat::AppendAudioFrame(bytes, facts, p.data(), p.size());
        return *this;
    }
    StreamSketch& Info(const std::string& text) {
        streamformat::AppendInfoFrame(bytes, STREAM_FORMAT_INFO_TEXT, reinterpret_cast<const uint8_t*>(text.data()),
                                      text.size());
        return *this;
    }
    StreamSketch& Garbage(std::vector<uint8_t> junk) {
        bytes.insert(bytes.end(), junk.begin(), junk.end());
        return *this;
    }
    // The first `n` bytes of an I frame: a frame cut off by the stream's end.
    StreamSketch& CutIFrame(size_t length, size_t n) {
        StreamSketch frame;
        frame.I(length);
        bytes.insert(bytes.end(), frame.bytes.begin(), frame.bytes.begin() + static_cast<long>(n));
        return *this;
    }

    std::vector<uint8_t> bytes;
};

// Start-code bytes that lead nowhere: a bare start code, one with an unknown
// kind, an I header with width 0.
std::vector<uint8_t> Junk() {
    return {0xB4, 0x7E, 0x2D, 0xB4, 0x7E, 0x2D, 0x5A, 0x00, 0x01, 0x02, 0xB4, 0x7E,
            0x2D, 0x49, 0x04, 0x00, 0x00, 0x19, 0x00, 0x00, 0x20, 0x01, 0, 0, 0, 0};
}

StreamSketch EveryKind() {
    StreamSketch s;
    streamformat::VideoFacts small;
    small.width = 176;
    small.height = 144;
    small.frameRate = 12;
    small.timeStamp = 4000;
    s.Info("model=NVR\nchannel=1\n").I(600).P(120).Audio(160).B(40).P(0).Garbage(Junk());
    s.Audio(80, {16000, 8}).I(300, small).P(90).Audio(64, {48000, 32}).Info("x=1\n");
    return s;
}

void Write(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Options byte, chunk plan, operation list (mixed mode only), stream.
std::vector<uint8_t> ParserInput(uint8_t options, const std::vector<size_t>& sizes, const std::vector<uint8_t>& ops,
                                 const std::vector<uint8_t>& stream) {
    ByteWriter w;
    w.Put<uint8_t>(options).PutBytes(ChunkPlan::Encode(sizes));
    if ((options & 2) != 0) w.Put<uint8_t>(static_cast<uint8_t>(ops.size() - 1)).PutBytes(ops);
    w.PutBytes(stream);
    return w.bytes;
}

void WriteParserSeeds(const fs::path& dir) {
    const auto every = EveryKind().bytes;
    Write(dir, "every_kind_small_chunks", ParserInput(0, {1, 7, 3, 100}, {}, every));
    Write(dir, "every_kind_info_frames", ParserInput(1, {13, 256, 2}, {}, every));
    Write(dir, "every_kind_one_chunk", ParserInput(1, {4096}, {}, every));
    // A frame that straddles many chunks, and one cut off at the end.
    Write(dir, "straddling_and_cut", ParserInput(0, {256, 5, 0}, {}, StreamSketch().I(2000).P(700).CutIFrame(900, 20).bytes));
    // Headers split inside their first bytes.
    Write(dir, "split_headers", ParserInput(1, {2, 3, 4, 9, 15, 17}, {}, StreamSketch().P(0).Audio(0).I(0).Info("").B(1).bytes));
    // Mixed mode: fetch all, key frames only, two frames then stop, reset.
    Write(dir, "mixed_operations", ParserInput(3, {50, 120, 9}, {0, 1, 2 | (2 << 2), 3}, every));
}

// Configuration byte, data type, total, later total, chunk plan, body.
std::vector<uint8_t> SessionInput(uint8_t config, uint32_t total, const std::vector<size_t>& sizes,
                                  const std::vector<uint8_t>& body) {
    ByteWriter w;
    w.Put<uint8_t>(config).Put<int32_t>(3).Put<uint32_t>(total).Put<uint32_t>(total / 2 + 100);
    w.PutBytes(ChunkPlan::Encode(sizes)).PutBytes(body);
    return w.bytes;
}

// Frame operations of the session fuzzer (SessionWritersFuzzer.cpp).
class FrameOps {
public:
    FrameOps& I(uint8_t rate, uint16_t width, uint16_t height, uint16_t length) {
        w.Put<uint8_t>(0).Put<uint8_t>(rate).Put<uint16_t>(width).Put<uint16_t>(height).Put<uint32_t>(40);
        w.Put<uint16_t>(length).PutBytes(Payload(length, 0x11));
        return *this;
    }
    FrameOps& P(uint16_t length) { return Video(1, length); }
    FrameOps& B(uint16_t length) { return Video(2, length); }
    FrameOps& Audio(uint8_t rateCode, uint8_t bitsCode, uint16_t length) {
        w.Put<uint8_t>(3).Put<uint8_t>(rateCode).Put<uint8_t>(bitsCode).Put<uint16_t>(length);
        w.PutBytes(std::vector<uint8_t>(length, 0x55));
        return *this;
    }
    FrameOps& Info(uint16_t type, const std::string& text) {
        w.Put<uint8_t>(4).Put<uint16_t>(type).Put<uint16_t>(static_cast<uint16_t>(text.size()));
        w.PutBytes(text.data(), text.size());
        return *this;
    }
    FrameOps& Garbage(const std::vector<uint8_t>& junk) {
        w.Put<uint8_t>(5).Put<uint8_t>(static_cast<uint8_t>(junk.size())).PutBytes(junk);
        return *this;
    }
    std::vector<uint8_t> Bytes() const { return w.bytes; }

private:
    FrameOps& Video(uint8_t op, uint16_t length) {
        w.Put<uint8_t>(op).Put<uint16_t>(length).PutBytes(Payload(length, 0x22));
        return *this;
    }
    ByteWriter w;
};

void WriteSessionSeeds(const fs::path& dir) {
    enum : uint8_t { kPlain = 1, kAvi = 2, kAviInside = 3, kData = 4, kPos = 8, kBuilt = 16, kRetotal = 32 };
    const auto every = EveryKind().bytes;
    const auto ops = FrameOps()
                         .Info(1, "model=NVR\n")
                         .P(50)
                         .I(25, 352, 288, 700)
                         .Audio(0, 1, 160)
                         .P(200)
                         .B(30)
                         .Audio(6, 3, 96)
                         .Garbage(Junk())
                         .I(30, 704, 576, 400)
                         .P(0)
                         .Bytes();
    Write(dir, "plain_total_1000", SessionInput(kPlain | kData | kPos, 1000, {0xEF, 0xEF, 122}, every));
    Write(dir, "avi_small_chunks", SessionInput(kAvi | kPos, 5000, {1, 100, 7}, every));
    Write(dir, "avi_name_inside_built", SessionInput(kAviInside | kData | kPos | kBuilt, 3000, {64, 512}, ops));
    Write(dir, "live_built", SessionInput(kData | kBuilt, 0, {5, 3000 / 256 * 256}, ops));
    Write(dir, "plain_new_total", SessionInput(kPlain | kPos | kBuilt | kRetotal, 800, {256, 13}, ops));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const fs::path root(argv[1]);
    WriteParserSeeds(root / "fuzz_stream_parser");
    WriteSessionSeeds(root / "fuzz_session_writers");
    return 0;
}
