// A stream session's data path with each file writer: a session is built,
// given its callbacks, a writer attached (none, the plain writer with a .bin
// name, the AVI writer with a name ending in .avi or holding ".avi"), fed a
// stream in chunks, given totals, and the writer detached.
//
// Input: a configuration byte (bits 0-1 writer; bit 2 data callback; bit 3
// position callback; bit 4 the stream is built from frame operations instead
// of taken as it is; bit 5 a new total after the first chunk; bit 6 the
// writer alone, opened to parse raw data itself), the data type (int32), the
// total and a later total (uint32 each), the chunk plan (ChunkPlan.h), then
// the stream or its frame operations (see BuildStream).
//
// Checked: a writer on its own takes every raw chunk (the plain writer stores
// it unchanged). In a session the client sees, per frame of kind I, P or
// audio, in stream order, its header block and then its payload, in the chunk
// that completes the frame or a later one; with a writer and a position
// callback each such frame gives one position report of the bytes received
// so far, capped at the total, both as the client header counts them (see
// Progress); once the session is closed (as a stop closes it) a chunk changes
// nothing and reaches no callback; the plain writer's file holds exactly the
// header blocks and payloads and its close reports no loss; the AVI file is a
// RIFF AVI file.
//
// The AVI writer loads the parser module from SDK/LUMAR below the current
// directory: run this in the build's run directory.
#include "ChunkPlan.h"
#include "FuzzInput.h"

#include "media/CStreamSession.h"
#include "writers/CAVIConver.h"
#include "writers/CFileNoConvert.h"

#include <StreamFormat.h>
#include <StreamReaderModule.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using fuzzinput::ByteReader;
using fuzzinput::ChunkPlan;

namespace {

constexpr int32_t kStream = 77;
constexpr size_t kMaxPayload = 0x1FFF;  // keeps one input fast

enum WriterChoice { kNoWriter = 0, kPlainWriter = 1, kAviWriter = 2, kAviInsideName = 3 };

fs::path g_directory;  // this process's scratch directory for the written files

// Total and position as the client header describes them: counted in 64
// bits, a library total taking the high bits nearest to the total known so
// far, the position never above the total, both reported as their low 32
// bits with -1 and -2 read as 0xFFFFFFFD.
struct Progress {
    static constexpr uint64_t kLap = uint64_t{1} << 32;
    uint64_t total = 0;
    uint64_t position = 0;

    void SetTotal(uint32_t low) {
        uint64_t full = (total & ~(kLap - 1)) | low;
        if (full + kLap / 2 < total)
            full += kLap;
        else if (full > total + kLap / 2 && full >= kLap)
            full -= kLap;
        total = full;
    }
    void Add(uint32_t length) { position = std::min(position + length, total); }
    static uint32_t Reported(uint64_t value) {
        const auto low = static_cast<uint32_t>(value);
        return low >= 0xFFFFFFFEu ? 0xFFFFFFFDu : low;
    }
};

// A frame that the session hands on, as the client must see it.
struct ExpectedFrame {
    std::vector<uint8_t> header;   // the header block: byte 3 is the kind code
    std::vector<uint8_t> payload;
    size_t end = 0;                // offset just past the frame in the stream
};

// What the session did, as the callbacks saw it.
struct Observed {
    struct DataCall {
        size_t chunk;
        std::vector<uint8_t> bytes;
    };
    struct PosCall {
        size_t chunk;
        uint32_t total;
        int32_t position;
    };
    int32_t dataType = 0;
    size_t chunk = 0;  // index of the chunk being delivered
    std::vector<DataCall> data;
    std::vector<PosCall> positions;
};

void OnData(int32_t stream, int32_t dataType, const uint8_t* bytes, uint32_t length, void* user) {
    auto& seen = *static_cast<Observed*>(user);
    FUZZ_CHECK(stream == kStream);
    FUZZ_CHECK(dataType == seen.dataType);
    FUZZ_CHECK(bytes != nullptr || length == 0);
    seen.data.push_back({seen.chunk, std::vector<uint8_t>(bytes, bytes + length)});
}

void OnPos(int32_t stream, uint32_t total, int32_t position, void* user) {
    auto& seen = *static_cast<Observed*>(user);
    FUZZ_CHECK(stream == kStream);
    seen.positions.push_back({seen.chunk, total, position});
}

// Appends the frames that the operations describe; returns the stream.
// Operation byte % 6: 0 I frame (rate u8, width u16, height u16, time stamp
// u32, length u16), 1 P frame (length u16), 2 B frame (length u16), 3 audio
// (rate code u8, bits code u8, length u16), 4 info (type u16, length u16),
// 5 garbage (length u8). Payload bytes follow each frame's fields; lengths
// are cut to kMaxPayload and a payload that runs past the input is padded.
std::vector<uint8_t> BuildStream(ByteReader& input) {
    static constexpr uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    std::vector<uint8_t> stream;
    auto payload = [&](size_t length) {
        std::vector<uint8_t> bytes = input.TakeBytes(length);
        bytes.resize(length, 0x5A);
        return bytes;
    };
    while (!input.Empty()) {
        const uint8_t op = input.Take<uint8_t>() % 6;
        switch (op) {
        case 0: {
            streamformat::VideoFacts facts;
            facts.frameRate = input.Take<uint8_t>();
            facts.width = input.Take<uint16_t>();
            facts.height = input.Take<uint16_t>();
            facts.timeStamp = input.Take<uint32_t>();
            const auto p = payload(input.Take<uint16_t>() & kMaxPayload);
            streamformat::AppendIFrame(stream, facts, p.data(), p.size());
            break;
        }
        case 1:
        case 2: {
            const auto p = payload(input.Take<uint16_t>() & kMaxPayload);
            if (op == 1)
                streamformat::AppendPFrame(stream, p.data(), p.size());
            else
                streamformat::AppendBFrame(stream, p.data(), p.size());
            break;
        }
        case 3: {
            streamformat::AudioFacts facts;
            facts.sampleRate = kRates[input.Take<uint8_t>() % 7];
            facts.bitsPerSample = 8u * (1u + input.Take<uint8_t>() % 4u);
            const auto p = payload(input.Take<uint16_t>() & kMaxPayload);
            streamformat::AppendAudioFrame(stream, facts, p.data(), p.size());
            break;
        }
        case 4: {
            const uint16_t type = input.Take<uint16_t>();
            const auto p = payload(input.Take<uint16_t>() & kMaxPayload);
            streamformat::AppendInfoFrame(stream, type, p.data(), p.size());
            break;
        }
        default: {
            const auto junk = payload(input.Take<uint8_t>());
            stream.insert(stream.end(), junk.begin(), junk.end());
            break;
        }
        }
    }
    return stream;
}

// The frames that the session must hand on, from one parse of the whole
// stream (the parser's own fuzzer checks that cutting changes nothing).
std::vector<ExpectedFrame> ExpectedFrames(const std::vector<uint8_t>& stream) {
    std::vector<ExpectedFrame> frames;
    void* parser = STREAM_PARSER_Create(STREAM_PARSER_FORMAT_DEVICE, STREAM_PARSER_OPTION_INFO_FRAMES);
    FUZZ_CHECK(parser != nullptr);
    static const uint8_t kEmpty = 0;
    FUZZ_CHECK(STREAM_PARSER_InputData(parser, stream.empty() ? &kEmpty : stream.data(),
                                       static_cast<uint32_t>(stream.size())) == 0);
    while (const ParserFrame* f = STREAM_PARSER_GetNextFrame(parser)) {
        size_t headerLength = 0;
        uint8_t code = 0;
        if (f->kind == PARSER_FRAME_KIND_VIDEO && f->type == PARSER_FRAME_TYPE_I) {
            headerLength = 16;
            code = CStreamSession::kIFrameCode;
        } else if (f->kind == PARSER_FRAME_KIND_VIDEO && f->type == PARSER_FRAME_TYPE_P) {
            headerLength = 8;
            code = CStreamSession::kPFrameCode;
        } else if (f->kind == PARSER_FRAME_KIND_AUDIO) {
            headerLength = 8;
            code = CStreamSession::kAudioFrameCode;
        } else {
            continue;
        }
        ExpectedFrame frame;
        frame.header.assign(f->header, f->header + headerLength);
        frame.header[3] = code;
        frame.payload.assign(f->payload, f->payload + f->payloadLength);
        // A frame wholly inside the one chunk points into it.
        frame.end = static_cast<size_t>(f->payload - stream.data()) + f->payloadLength;
        frames.push_back(std::move(frame));
    }
    STREAM_PARSER_Destroy(parser);
    return frames;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void CheckPlainFile(const fs::path& path, const std::vector<ExpectedFrame>& frames) {
    std::vector<uint8_t> expected;
    for (const ExpectedFrame& f : frames) {
        expected.insert(expected.end(), f.header.begin(), f.header.end());
        expected.insert(expected.end(), f.payload.begin(), f.payload.end());
    }
    FUZZ_CHECK(ReadFile(path) == expected);
}

void CheckAviFile(const fs::path& path) {
    const std::vector<uint8_t> file = ReadFile(path);
    FUZZ_CHECK(file.size() >= 12);
    FUZZ_CHECK(std::memcmp(file.data(), "RIFF", 4) == 0 && std::memcmp(file.data() + 8, "AVI ", 4) == 0);
    FUZZ_CHECK(uint64_t{Le32(file.data() + 4)} + 8 <= file.size());
}

std::string FileName(WriterChoice writer) {
    switch (writer) {
    case kPlainWriter:
        return (g_directory / "download.bin").string();
    case kAviWriter:
        return (g_directory / "download.avi").string();
    default:
        return (g_directory / "download.avi.part").string();
    }
}

// The writer without a session, as a library-side consumer drives it: opened
// to parse the stream itself, fed the raw chunks, closed.
void RunWriterAlone(WriterChoice writer, const ChunkPlan& plan, const std::vector<uint8_t>& stream) {
    const std::string fileName = FileName(writer);
    std::unique_ptr<CDecodeConvert> converter;
    if (writer == kPlainWriter)
        converter = std::make_unique<CFileNoConvert>();
    else
        converter = std::make_unique<CAVIConver>();
    FUZZ_CHECK(converter->Open(fileName.c_str(), true) == 0);
    plan.Cut(stream.data(), stream.size(), [&](const uint8_t* chunk, size_t length) {
        int32_t taken = -7;
        const int32_t result = converter->WriteRawData(chunk, static_cast<int32_t>(length), &taken);
        // The AVI writer answers -1 for a chunk whose last frame it dropped
        // (one before the first I frame); then nothing counts as taken.
        FUZZ_CHECK(result == CDecodeConvert::kWriteTaken || result == CDecodeConvert::kWriteDiskFull ||
                   (result == CDecodeConvert::kWriteNotOpen && writer != kPlainWriter));
        // The plain writer takes a chunk whole or not at all, and says -2 also
        // for one it holds but could not write yet; the scratch disk has room.
        FUZZ_CHECK(taken == (result == CDecodeConvert::kWriteTaken ? static_cast<int32_t>(length) : 0) ||
                   (writer == kPlainWriter && result == CDecodeConvert::kWriteDiskFull &&
                    taken == static_cast<int32_t>(length)));
    });
    FUZZ_CHECK(converter->Close() == 0);  // -2 only for bytes the disk refused
    converter.reset();
    if (writer == kPlainWriter)
        FUZZ_CHECK(ReadFile(fileName) == stream);
    else
        CheckAviFile(fileName);
}

void RemoveDirectory() {
    std::error_code ignored;
    fs::remove_all(g_directory, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fs::exists("SDK/LUMAR/StreamReaderModule.dll")) {
        std::fprintf(stderr, "run in the build's run directory: SDK/LUMAR/StreamReaderModule.dll is missing here\n");
        std::exit(2);
    }
    std::string pattern = (fs::temp_directory_path() / "pexa_fuzz_session_XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    g_directory = pattern;
    std::atexit(RemoveDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader input(data, size);
    const uint8_t config = input.Take<uint8_t>();
    const auto writer = static_cast<WriterChoice>(config & 3);
    const bool dataCallback = (config & 4) != 0;
    const bool posCallback = (config & 8) != 0;
    const bool built = (config & 16) != 0;
    const bool retotal = (config & 32) != 0;
    Observed seen;
    seen.dataType = input.Take<int32_t>();
    const uint32_t total = input.Take<uint32_t>();
    const uint32_t laterTotal = input.Take<uint32_t>();
    const ChunkPlan plan(input);
    const std::vector<uint8_t> stream =
        built ? BuildStream(input) : std::vector<uint8_t>(input.Position(), input.Position() + input.Remaining());
    if ((config & 64) != 0 && writer != kNoWriter) {
        RunWriterAlone(writer, plan, stream);
        return 0;
    }
    const std::vector<ExpectedFrame> frames = ExpectedFrames(stream);

    auto session = std::make_shared<CStreamSession>(kStream);
    session->SetCallbacks(dataCallback ? &OnData : nullptr, posCallback ? &OnPos : nullptr, &seen);
    const std::string fileName = FileName(writer);
    if (writer != kNoWriter) FUZZ_CHECK(session->AttachWriter(fileName.c_str()) == 0);
    session->SetTotal(kStream, total, 0);

    // The progress after each chunk: the bytes received, capped at the total.
    Progress progress;
    progress.SetTotal(total);
    std::vector<Progress> progressAfter;
    std::vector<size_t> chunkEnd;
    size_t at = 0;
    plan.Cut(stream.data(), stream.size(), [&](const uint8_t* chunk, size_t length) {
        session->InputData(kStream, seen.dataType, chunk, static_cast<uint32_t>(length));
        progress.Add(static_cast<uint32_t>(length));
        FUZZ_CHECK(session->Position() == progress.position);
        progressAfter.push_back(progress);
        at += length;
        chunkEnd.push_back(at);
        ++seen.chunk;
        if (retotal && seen.chunk == 1) {
            progress.SetTotal(laterTotal);
            session->SetTotal(kStream, laterTotal, Progress::Reported(progress.position));
            FUZZ_CHECK(session->Position() == progress.position);
        }
    });
    // A stop closes the session first; what arrives afterwards is dropped.
    session->Close();
    const size_t callsBefore = seen.data.size() + seen.positions.size();
    if (!stream.empty()) session->InputData(kStream, seen.dataType, stream.data(), static_cast<uint32_t>(stream.size()));
    FUZZ_CHECK(seen.data.size() + seen.positions.size() == callsBefore);
    FUZZ_CHECK(session->Position() == progress.position);
    // The writer's Close: 0, as the scratch disk takes every byte.
    FUZZ_CHECK(session->DetachWriter() == CDecodeConvert::kWriteTaken);

    // The chunk in which each frame was completed.
    std::vector<size_t> frameChunk;
    for (const ExpectedFrame& f : frames) {
        size_t chunk = 0;
        while (chunkEnd[chunk] < f.end) ++chunk;
        frameChunk.push_back(chunk);
    }

    // A frame comes out of the chunk that completes it or a later one: one
    // that follows what may be the start of a longer frame waits until that
    // is settled. Frames keep their order.
    auto deliveredInOrder = [&](size_t i, size_t chunk) {
        return chunk >= frameChunk[i] && (i == 0 || chunk >= frameChunk[i - 1]) && chunk < chunkEnd.size();
    };
    if (dataCallback) {
        FUZZ_CHECK(seen.data.size() == 2 * frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            FUZZ_CHECK(seen.data[2 * i].bytes == frames[i].header);
            FUZZ_CHECK(seen.data[2 * i + 1].bytes == frames[i].payload);
            FUZZ_CHECK(seen.data[2 * i].chunk == seen.data[2 * i + 1].chunk);
            FUZZ_CHECK(deliveredInOrder(i, seen.data[2 * i].chunk));
            if (i > 0) FUZZ_CHECK(seen.data[2 * i].chunk >= seen.data[2 * i - 2].chunk);
        }
    } else {
        FUZZ_CHECK(seen.data.empty());
    }

    if (writer != kNoWriter && posCallback) {
        // A full disk would add a -2 report before the frame's own.
        std::vector<Observed::PosCall> reports;
        for (const Observed::PosCall& call : seen.positions)
            if (call.position != -2) reports.push_back(call);
        FUZZ_CHECK(reports.size() == frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            FUZZ_CHECK(deliveredInOrder(i, reports[i].chunk));
            if (i > 0) FUZZ_CHECK(reports[i].chunk >= reports[i - 1].chunk);
            if (dataCallback) FUZZ_CHECK(reports[i].chunk == seen.data[2 * i].chunk);
            const Progress& after = progressAfter[reports[i].chunk];
            FUZZ_CHECK(reports[i].position == static_cast<int32_t>(Progress::Reported(after.position)));
            FUZZ_CHECK(reports[i].total == Progress::Reported(after.total));
        }
    } else {
        FUZZ_CHECK(seen.positions.empty());
    }

    session.reset();
    if (writer == kPlainWriter) CheckPlainFile(fileName, frames);
    if (writer == kAviWriter || writer == kAviInsideName) CheckAviFile(fileName);
    return 0;
}
