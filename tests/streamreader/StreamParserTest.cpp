// The parser cuts the same stream into the same frames however it is chunked,
// skips garbage, and keeps to its memory contract.
#include "ParserDriver.h"
#include "StreamBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <random>
#include <string>

namespace {

using streamformat::AudioFacts;
using streamformat::VideoFacts;

// Near misses of every kind: each must be skipped, and the frame after it
// found.
std::vector<std::vector<uint8_t>> GarbagePatterns() {
    // The start code's first byte stands only at the front of each pattern, so no second start is
    // hidden further in. Numbers are little-endian: 0x01, 0x20 is 0x2001 = 8193, one more than the
    // largest height ReferenceStream uses.
    return {
        {0xB4, 0x11, 0x22},                                      // lone first byte
        {0xB4, 0x7E, 0x33},                                      // two of three
        {0xB4, 0x7E, 0x2D, 0x00, 0x01, 0x02, 0x03, 0x04},        // unknown kind
        {0xB4, 0x7E, 0x2D, 0x49, 0x10, 0, 0, 0, 0x60, 1, 0x20, 1, 0, 0, 0, 0},  // frame rate 0
        {0xB4, 0x7E, 0x2D, 0x49, 0x10, 0, 0, 25, 0, 0, 0x20, 1, 0, 0, 0, 0},    // width 0
        {0xB4, 0x7E, 0x2D, 0x49, 0x10, 0, 0, 25, 0x60, 1, 0x01, 0x20, 0, 0, 0, 0},  // height 8193
        {0xB4, 0x7E, 0x2D, 0x50, 0x01, 0x00, 0x40, 0x00},        // announces 4 MiB + 1
        {0xB4, 0x7E, 0x2D, 0x49, 0x01, 0x00, 0x40, 25, 0x60, 1, 0x20, 1, 0, 0, 0, 0},  // same, I frame
        {0xB4, 0x7E, 0x2D, 0x41, 0x10, 0x00, 0x10, 0x02},        // audio coding 2
        {0xB4, 0x7E, 0x2D, 0x41, 0x10, 0x00, 0x10, 0x71},        // sample-rate code 7
        {0xB4, 0x7E, 0x2D, 0x41, 0x10, 0x00, 0x00, 0x01},        // 0 bits per sample
    };
}

// One stream with every frame kind, empty and large payloads, extreme
// values, and (optionally) garbage before every frame.
StreamBuilder ReferenceStream(bool garbage, bool infoDelivered = true) {
    // The fixed seed makes calls with the same arguments give the same stream. Garbage draws from
    // the same generator, so the clean and the garbage stream differ in their payload bytes too.
    // `infoDelivered` must agree with the parser's options, or the expected frames do not match.
    StreamBuilder b(7);
    const auto patterns = GarbagePatterns();
    size_t next = 0;
    // With garbage on, `next` goes from 0 to 16 over the 17 calls, so each of the 11 patterns
    // comes up at least once. The random run in front of it grows from 1 to 17 bytes.
    auto junk = [&] {
        if (!garbage) return;
        b.RandomGarbage(1 + next % 40);
        // True for `next` 4, 9 and 14, which adds three real frames to the 16 appended below.
        if (next % 5 == 4) b.GarbageHidingAudioFrame();
        b.Garbage(patterns[next % patterns.size()]);
        ++next;
    };
    const VideoFacts cif{25, 352, 288, 1000};
    const VideoFacts hd{30, 1280, 720, 2000};
    // Upper ends of the ranges: StreamFormatTest expects a frame rate of 256 and a height of 8193
    // to be refused.
    const VideoFacts extreme{255, 8192, 8192, 0xFFFFFFFFu};
    const VideoFacts tiny{1, 1, 1, 0};
    junk(); b.PFrame(10);  // before any I frame: no video facts yet
    junk(); b.Info(STREAM_FORMAT_INFO_TEXT, 40, infoDelivered);
    junk(); b.IFrame(cif, 3000);
    junk(); b.PFrame(800);
    junk(); b.Audio(AudioFacts{8000, 16}, 320);
    // With an empty payload the frame is complete at the last byte of its header.
    junk(); b.PFrame(0);
    junk(); b.BFrame(100);
    junk(); b.Audio(AudioFacts{16000, 16}, 0);
    // Longer than the largest chunk of RandomLarge or Fixed64KiB, so there the parser has to join
    // the frame from several chunks.
    junk(); b.IFrame(hd, 200000);
    junk(); b.PFrame(1);
    junk(); b.Info(7, 0, infoDelivered);
    junk(); b.Audio(AudioFacts{48000, 8}, STREAM_FORMAT_MAX_SHORT_PAYLOAD);
    junk(); b.IFrame(extreme, 16);
    junk(); b.Audio(AudioFacts{11025, 32}, 7);
    junk(); b.IFrame(tiny, 0);
    junk(); b.PFrame(5);
    // Ends the stream in garbage, which must not yield a frame.
    junk();
    return b;
}

// ---- Chunkings ----------------------------------------------------------

using Cutter = std::function<std::vector<size_t>(const StreamBuilder&)>;

// `name` becomes part of a test name, so it may hold only letters, digits and underscores and must
// be unique. `cuts` is a function because the positions depend on the stream, which each test
// builds itself.
struct Chunking {
    std::string name;
    Cutter cuts;
};

// For 3 bytes this gives the cuts 1, 2 and 3. FeedCut skips the last, as it equals the stream's
// length, and feeds three chunks of one byte.
std::vector<size_t> EveryByte(const StreamBuilder& b) {
    std::vector<size_t> cuts(b.bytes.size());
    for (size_t i = 0; i < cuts.size(); ++i) cuts[i] = i + 1;
    return cuts;
}

Cutter RandomSizes(uint32_t seed, size_t largest) {
    return [seed, largest](const StreamBuilder& b) {
        // Made anew on each call, so the same stream gets the same cuts every time.
        std::mt19937 random(seed);
        // The minimum of 1 keeps the cuts strictly ascending and the loop moving.
        std::uniform_int_distribution<size_t> size(1, largest);
        std::vector<size_t> cuts;
        for (size_t at = size(random); at < b.bytes.size(); at += size(random)) cuts.push_back(at);
        return cuts;
    };
}

// `size` must not be 0, or the loop never ends. FeedCut feeds what remains after the last cut.
Cutter FixedSize(size_t size) {
    return [size](const StreamBuilder& b) {
        std::vector<size_t> cuts;
        for (size_t at = size; at < b.bytes.size(); at += size) cuts.push_back(at);
        return cuts;
    };
}

// A cut `offset` bytes into every frame and garbage run: inside each header
// field of every header.
Cutter IntoEverySegment(size_t offset) {
    return [offset](const StreamBuilder& b) {
        std::vector<size_t> cuts;
        // Past the end of a short segment the cut falls into a later one: a 3-byte pattern at 100
        // with offset 5 is cut at 105, two bytes into the next segment. The starts ascend, so the
        // cuts do too, and FeedCut ignores those beyond the stream.
        for (size_t start : b.segmentStarts) cuts.push_back(start + offset);
        return cuts;
    };
}

std::vector<Chunking> Chunkings() {
    std::vector<Chunking> all = {
        {"Whole", [](const StreamBuilder&) { return std::vector<size_t>{}; }},
        {"OneByteAtATime", EveryByte},
        {"RandomSmall", RandomSizes(11, 40)},
        {"RandomMedium", RandomSizes(12, 5000)},
        {"RandomLarge", RandomSizes(13, 120000)},
        {"Fixed64KiB", FixedSize(64 * 1024)},
    };
    // Runs one past the longest header, so there are also cuts right after it and one byte into
    // the payload.
    for (size_t offset = 1; offset <= STREAM_FORMAT_MAX_HEADER_LENGTH + 1; ++offset)
        all.push_back({"IntoEverySegmentAt" + std::to_string(offset), IntoEverySegment(offset)});
    return all;
}

struct ChunkingCase {
    bool garbage;
    Chunking chunking;
};

std::vector<ChunkingCase> ChunkingCases() {
    std::vector<ChunkingCase> cases;
    for (bool garbage : {false, true})
        for (const auto& c : Chunkings()) cases.push_back({garbage, c});
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChunkingCase. Without it a failure prints the raw bytes of the struct.
void PrintTo(const ChunkingCase& c, std::ostream* os) {
    *os << (c.garbage ? "garbage, " : "clean, ") << c.chunking.name;
}

class ParserChunkingTest : public ::testing::TestWithParam<ChunkingCase> {};

TEST_P(ParserChunkingTest, EveryFrameOnceInOrderWithItsFields) {
    const StreamBuilder stream = ReferenceStream(GetParam().garbage);
    ParserDriver driver;
    // The cuts must come from the same stream that is fed, as they rest on its length and segment
    // starts.
    driver.FeedCut(stream.bytes, GetParam().chunking.cuts(stream));
    // Ends the test on a wrong count, so the loop below indexes both vectors within bounds.
    ASSERT_EQ(stream.frames.size(), driver.frames.size());
    for (size_t i = 0; i < stream.frames.size(); ++i) EXPECT_EQ(stream.frames[i], driver.frames[i]) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Chunkings, ParserChunkingTest, ::testing::ValuesIn(ChunkingCases()),
                         [](const ::testing::TestParamInfo<ChunkingCase>& p) {
                             // Each chunking runs twice, so the prefix keeps the names apart.
                             return (p.param.garbage ? "Garbage_" : "Clean_") + p.param.chunking.name;
                         });

// ---- Truncated tails ----------------------------------------------------

struct TruncationCase {
    const char* name;
    // The last frame has 16 + 100 = 116 bytes, so `keep` must stay below 116: 115 leaves out just
    // the final payload byte.
    size_t keep;  // bytes kept of the stream's last frame (header 16)
};

void PrintTo(const TruncationCase& c, std::ostream* os) { *os << c.name; }

class ParserTruncationTest : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(ParserTruncationTest, IncompleteLastFrameNeverComesOutAndResetForgetsIt) {
    StreamBuilder stream(3);
    stream.IFrame(VideoFacts{}, 500).PFrame(200).IFrame(VideoFacts{}, 100);
    const size_t lastStart = stream.segmentStarts.back();
    const std::vector<uint8_t> truncated(stream.bytes.begin(),
                                         stream.bytes.begin() + static_cast<long>(lastStart + GetParam().keep));
    for (bool byteWise : {false, true}) {
        SCOPED_TRACE(byteWise ? "one byte at a time" : "whole");
        ParserDriver driver;
        std::vector<size_t> cuts;
        // Without cuts FeedCut passes the stream as a single chunk.
        if (byteWise)
            for (size_t i = 1; i < truncated.size(); ++i) cuts.push_back(i);
        driver.FeedCut(truncated, cuts);
        ASSERT_EQ(2u, driver.frames.size());
        EXPECT_EQ(stream.frames[0], driver.frames[0]);
        EXPECT_EQ(stream.frames[1], driver.frames[1]);

        // After Reset the held bytes are gone: a new stream parses alone.
        ASSERT_EQ(0, STREAM_PARSER_Reset(driver.Parser()));
        // `frames` collects over all Feed calls, so the two earlier frames must go before the
        // comparison.
        driver.frames.clear();
        StreamBuilder next(4);
        next.PFrame(30).Audio(AudioFacts{}, 20);
        driver.FeedCut(next.bytes, {});
        EXPECT_EQ(next.frames, driver.frames);
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, ParserTruncationTest,
                         ::testing::Values(TruncationCase{"StartCodeOnly", 3}, TruncationCase{"KindByte", 4},
                                           TruncationCase{"InLength", 6}, TruncationCase{"InWidth", 9},
                                           TruncationCase{"InTimeStamp", 15},
                                           TruncationCase{"HeaderOnly", 16},
                                           TruncationCase{"InPayload", 60},
                                           TruncationCase{"LastByteMissing", 115}),
                         [](const ::testing::TestParamInfo<TruncationCase>& p) { return p.param.name; });

// ---- Memory contract ----------------------------------------------------

TEST(ParserMemoryTest, FramesNotTakenAreDroppedButTheCarriedTailSurvives) {
    StreamBuilder stream(5);
    stream.PFrame(100).PFrame(200).IFrame(VideoFacts{}, 3000).Audio(AudioFacts{}, 50);
    const size_t split = stream.segmentStarts[2] + 1000;  // inside the I frame's payload
    ParserDriver driver;
    std::vector<uint8_t> first(stream.bytes.begin(), stream.bytes.begin() + static_cast<long>(split));
    ASSERT_EQ(0, STREAM_PARSER_InputData(driver.Parser(), first.data(), static_cast<uint32_t>(first.size())));
    ASSERT_NE(nullptr, STREAM_PARSER_GetNextFrame(driver.Parser()));  // takes one of two
    std::fill(first.begin(), first.end(), uint8_t{0xB4});           // the caller reuses its buffer

    driver.Feed(stream.bytes, split, stream.bytes.size() - split);
    // Two and not three: the second InputData dropped the P frame that was left.
    ASSERT_EQ(2u, driver.frames.size());
    EXPECT_EQ(stream.frames[2], driver.frames[0]);
    EXPECT_EQ(stream.frames[3], driver.frames[1]);
}

TEST(ParserMemoryTest, EmptyChunkDropsWhatWasNotTaken) {
    StreamBuilder stream(6);
    stream.PFrame(10).PFrame(10);
    ParserDriver driver;
    ASSERT_EQ(0, STREAM_PARSER_InputData(driver.Parser(), stream.bytes.data(),
                                         static_cast<uint32_t>(stream.bytes.size())));
    // A real address is needed although the length is 0, since null data is refused even then.
    const uint8_t none = 0;
    ASSERT_EQ(0, STREAM_PARSER_InputData(driver.Parser(), &none, 0));
    EXPECT_EQ(nullptr, STREAM_PARSER_GetNextFrame(driver.Parser()));
}

TEST(ParserMemoryTest, FrameInsideTheChunkIsNotCopied) {
    StreamBuilder stream(8);
    stream.IFrame(VideoFacts{}, 1000);
    ParserDriver driver;
    ASSERT_EQ(0, STREAM_PARSER_InputData(driver.Parser(), stream.bytes.data(),
                                         static_cast<uint32_t>(stream.bytes.size())));
    const ParserFrame* f = STREAM_PARSER_GetNextFrame(driver.Parser());
    ASSERT_NE(nullptr, f);
    // Equal addresses show that the frame points into the caller's chunk, so it can be read only
    // while that buffer is alive and unchanged.
    EXPECT_EQ(stream.bytes.data(), f->header);
    EXPECT_EQ(stream.bytes.data() + STREAM_FORMAT_I_FRAME_HEADER_LENGTH, f->payload);
}

// ---- Entries ------------------------------------------------------------

TEST(ParserEntryTest, CreateArgumentsSelectFormatAndInfoFrames) {
    struct Case {
        int32_t format, options;
        bool created;
    };
    for (const Case c : {Case{0, 0, true}, Case{0, 1, true}, Case{1, 0, false}, Case{-1, 1, false},
                         Case{0, 2, false}, Case{0, -1, false}}) {
        void* parser = STREAM_PARSER_Create(c.format, c.options);
        EXPECT_EQ(c.created, parser != nullptr) << c.format << "," << c.options;
        // Gets null for the refused cases, which Destroy has to accept.
        STREAM_PARSER_Destroy(parser);
    }
}

TEST(ParserEntryTest, WithoutInfoOptionInfoFramesAreConsumedSilently) {
    // The info frames are in the bytes but not among the expected frames, which matches a driver
    // created with options 0.
    const StreamBuilder stream = ReferenceStream(true, false);
    ParserDriver driver(0);
    driver.FeedCut(stream.bytes, RandomSizes(21, 3000)(stream));
    EXPECT_EQ(stream.frames, driver.frames);
}

TEST(ParserEntryTest, NullHandleOrDataIsRefusedWithoutHarm) {
    const uint8_t byte = 0;
    EXPECT_NE(0, STREAM_PARSER_InputData(nullptr, &byte, 1));
    EXPECT_EQ(nullptr, STREAM_PARSER_GetNextFrame(nullptr));
    EXPECT_EQ(nullptr, STREAM_PARSER_GetNextKeyFrame(nullptr));
    EXPECT_NE(0, STREAM_PARSER_Reset(nullptr));
    // The error value must differ from 0, which is what a parser that has seen nothing returns.
    EXPECT_NE(0, STREAM_PARSER_GetStreamType(nullptr));
    STREAM_PARSER_Destroy(nullptr);

    ParserDriver driver;
    EXPECT_NE(0, STREAM_PARSER_InputData(driver.Parser(), nullptr, 10));
    EXPECT_NE(0, STREAM_PARSER_InputData(driver.Parser(), nullptr, 0));
}

TEST(ParserEntryTest, NextKeyFrameSkipsToTheNextIFrame) {
    StreamBuilder stream(9);
    stream.PFrame(5).IFrame(VideoFacts{25, 640, 480, 1}, 50).PFrame(5).Audio(AudioFacts{}, 8)
        .IFrame(VideoFacts{25, 640, 480, 2}, 60).PFrame(7);
    ParserDriver driver;
    ASSERT_EQ(0, STREAM_PARSER_InputData(driver.Parser(), stream.bytes.data(),
                                         static_cast<uint32_t>(stream.bytes.size())));
    const ParserFrame* f = STREAM_PARSER_GetNextKeyFrame(driver.Parser());
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(stream.frames[1], CopyFrame(*f));
    f = STREAM_PARSER_GetNextKeyFrame(driver.Parser());
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(stream.frames[4], CopyFrame(*f));
    // The skipped frames are consumed, and the second key frame call stops right after index 4, so
    // index 5 comes next.
    f = STREAM_PARSER_GetNextFrame(driver.Parser());
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(stream.frames[5], CopyFrame(*f));
    EXPECT_EQ(nullptr, STREAM_PARSER_GetNextKeyFrame(driver.Parser()));
}

TEST(ParserEntryTest, StreamTypeTellsWhatTheStreamCarried) {
    struct Case {
        const char* name;
        std::function<void(StreamBuilder&)> build;
        int32_t type;
    };
    const Case cases[] = {
        {"nothing", [](StreamBuilder& b) { b.RandomGarbage(20); }, 0},
        {"info only", [](StreamBuilder& b) { b.Info(1, 3, true); }, 0},
        {"video", [](StreamBuilder& b) { b.IFrame(VideoFacts{}, 9).PFrame(3); }, STREAM_TYPE_VIDEO},
        {"audio", [](StreamBuilder& b) { b.Audio(AudioFacts{}, 9); }, STREAM_TYPE_AUDIO},
        {"both", [](StreamBuilder& b) { b.PFrame(3).Audio(AudioFacts{}, 9); },
         STREAM_TYPE_VIDEO | STREAM_TYPE_AUDIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBuilder stream;
        c.build(stream);
        ParserDriver driver;
        EXPECT_EQ(0, STREAM_PARSER_GetStreamType(driver.Parser()));
        driver.FeedCut(stream.bytes, {});
        EXPECT_EQ(c.type, STREAM_PARSER_GetStreamType(driver.Parser()));
        // Reset must clear the type too, so that a new stream is judged by its own frames.
        STREAM_PARSER_Reset(driver.Parser());
        EXPECT_EQ(0, STREAM_PARSER_GetStreamType(driver.Parser()));
    }
}

TEST(StreamFormatTest, ValuesOutsideTheFormatAreRefused) {
    // One vector is shared by all the calls, so the check at the end proves that none of the
    // refused ones wrote anything.
    std::vector<uint8_t> out;
    const uint8_t payload[4] = {};
    EXPECT_FALSE(streamformat::AppendIFrame(out, VideoFacts{0, 352, 288, 0}, payload, 4));
    EXPECT_FALSE(streamformat::AppendIFrame(out, VideoFacts{256, 352, 288, 0}, payload, 4));
    EXPECT_FALSE(streamformat::AppendIFrame(out, VideoFacts{25, 0, 288, 0}, payload, 4));
    EXPECT_FALSE(streamformat::AppendIFrame(out, VideoFacts{25, 352, 8193, 0}, payload, 4));
    // The array holds just 4 bytes, so an excessive length has to be refused before the payload is
    // read.
    EXPECT_FALSE(streamformat::AppendPFrame(out, payload, STREAM_FORMAT_MAX_VIDEO_PAYLOAD + 1));
    EXPECT_FALSE(streamformat::AppendAudioFrame(out, AudioFacts{8001, 16}, payload, 4));
    EXPECT_FALSE(streamformat::AppendAudioFrame(out, AudioFacts{8000, 12}, payload, 4));
    EXPECT_FALSE(streamformat::AppendAudioFrame(out, AudioFacts{}, payload, STREAM_FORMAT_MAX_SHORT_PAYLOAD + 1));
    // Null is refused here because the length is 4. An empty vector in StreamBuilder may pass null
    // with length 0, and that must be accepted.
    EXPECT_FALSE(streamformat::AppendInfoFrame(out, 1, nullptr, 4));
    EXPECT_TRUE(out.empty());
}

}  // namespace
