// Past the switch size a file goes on in OpenDML form: AVIX parts, each movi
// list closed by ix## standard indexes that the indx super indexes point to,
// idx1 for the first part only, and odml/dmlh with the whole frame count.
// Readers find every frame, in order; a reader of idx1 alone, the first
// part's.
#include "platform/AviFileInspector.h"
#include "platform/AviLayerFeed.h"
#include "platform/AviPeerTools.h"
#include "platform/AviTestMedia.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace avitest {
namespace {

namespace avi = platform::avi;

// Bounds each RIFF part in ExpectStructure; at 131072 bytes it is small enough for a short test
// file to split several times.
constexpr uint64_t kSwitchSize = 128 * 1024;
constexpr size_t kFrames = 500;  // four times the fixture: five RIFF parts

// The writer's own account of a finished file, used as the expected side of each comparison. It
// holds plain values, so it stays usable after the feed is gone.
struct WrittenFile {
    std::string path;
    std::vector<AviLayerFeed::Written> chunks;
    size_t videoFrames = 0;
    size_t keyFrames = 0;
    uint64_t pcmBytes = 0;
};

// A feed that fails to open is only recorded as a failure here; writing still goes on and the
// caller gets whatever was counted. A videoPadding of 0 leaves the feed's own setting alone.
WrittenFile WriteFile(const std::string& path, const avi::AviWriteOptions& options, size_t frames,
                      size_t videoPadding = 0)
{
    AviLayerFeed feed(path, options);
    EXPECT_TRUE(feed.IsOpen());
    if (videoPadding > 0)
        feed.SetVideoPadding(videoPadding);
    feed.WriteFrames(frames);
    // The counters below are read only after Release, so anything it still adds to the file is
    // counted.
    feed.Release();
    return WrittenFile{path, feed.WrittenChunks(), feed.VideoFrames(), feed.KeyFrames(), feed.PcmBytes()};
}

// Keeps the order of writing, because the result is compared element by element with the packets a
// reader returns.
std::vector<uint32_t> VideoSizes(const std::vector<AviLayerFeed::Written>& chunks)
{
    std::vector<uint32_t> sizes;
    for (const AviLayerFeed::Written& chunk : chunks)
        if (chunk.stream == 0)
            sizes.push_back(chunk.size);
    return sizes;
}

// Every part's standard indexes list exactly its chunks, and each stream's
// super index lists those standard indexes in order.
void ExpectOpenDmlIndexes(const AviInspection& file)
{
    for (uint32_t stream = 0; stream < file.streams.size(); ++stream) {
        SCOPED_TRACE("stream " + std::to_string(stream));
        // Stream 0 is video and the other one audio, so these checks hold for a file with exactly
        // that pair.
        const uint32_t dataId = stream == 0 ? avi::FourCC("00dc") : avi::FourCC("01wb");
        const InspectedStream& inspected = file.streams[stream];
        ASSERT_EQ(inspected.indexChunkId, riff::kSuperIndex);
        // Four 32-bit words make one super index entry: a 64-bit offset, a 32-bit size and a
        // 32-bit duration.
        EXPECT_EQ(inspected.superIndex.wLongsPerEntry, 4);
        EXPECT_EQ(inspected.superIndex.bIndexType, riff::AVI_INDEX_OF_INDEXES);
        EXPECT_EQ(inspected.superIndex.dwChunkId, dataId);
        // Counts super index entries separately from parts, since a part without chunks of this
        // stream uses up none.
        size_t superEntry = 0;
        for (size_t part = 0; part < file.parts.size(); ++part) {
            std::vector<InspectedChunk> chunks;
            for (const InspectedChunk& chunk : file.chunks)
                if (chunk.id == dataId && chunk.part == part)
                    chunks.push_back(chunk);
            const InspectedStandardIndex* index = nullptr;
            for (const InspectedStandardIndex& candidate : file.standardIndexes)
                if (candidate.part == part && candidate.id == riff::StandardIndexId(stream))
                    index = &candidate;
            if (chunks.empty())
                continue;
            ASSERT_NE(index, nullptr) << "part " << part;
            EXPECT_EQ(index->header.dwChunkId, dataId);
            EXPECT_EQ(index->header.bIndexType, riff::AVI_INDEX_OF_CHUNKS);
            // Entry offsets are 32-bit and relative to the movi type of their own part, which is
            // how they keep working far into a large file.
            EXPECT_EQ(index->header.qwBaseOffset, file.parts[part].movieType);
            ASSERT_EQ(index->entries.size(), chunks.size()) << "part " << part;
            uint64_t bytes = 0;
            for (size_t i = 0; i < chunks.size(); ++i) {
                // Index entries point at a chunk's data, past its 4-byte id and 4-byte size. With
                // the movi type at 2000 and a chunk header at 2004, dwOffset must be 12, giving
                // 2012 on both sides.
                EXPECT_EQ(index->header.qwBaseOffset + index->entries[i].dwOffset, chunks[i].offset + 8);
                // The size field also carries the not-a-key-frame flag, which must be masked off
                // before comparing lengths.
                EXPECT_EQ(index->entries[i].dwSize & ~riff::kNotKeyFrame, chunks[i].size);
                bytes += chunks[i].size;
            }
            // Stops before the lookup below could run past the end when the super index has too
            // few entries.
            ASSERT_LT(superEntry, inspected.superEntries.size());
            const riff::SuperIndexEntry& entry = inspected.superEntries[superEntry++];
            EXPECT_EQ(entry.qwOffset, index->offset);
            EXPECT_EQ(entry.dwSize, index->chunkSize);
            // Duration is in the stream's own units: frames for video, samples for audio at two
            // bytes each, so 8000 bytes of PCM count as 4000.
            EXPECT_EQ(entry.dwDuration, stream == 0 ? chunks.size() : bytes / 2);
        }
        // Catches surplus entries, which the loop over the parts would never look at.
        EXPECT_EQ(superEntry, inspected.superEntries.size());
    }
}

size_t VideoChunksInFirstPart(const AviInspection& file)
{
    size_t count = 0;
    for (const InspectedChunk& chunk : file.chunks)
        count += chunk.part == 0 && chunk.id == avi::FourCC("00dc") ? 1 : 0;
    return count;
}

// Compares the inspected file with the writer's account, from the RIFF parts down to the headers.
// The fatal checks come first because later steps index both chunk lists in step.
void ExpectStructure(const AviInspection& file, const WrittenFile& written, uint64_t switchSize)
{
    ASSERT_EQ(file.problem, "");
    EXPECT_EQ(file.trailingBytes, 0u);
    // Three parts at least give a first, a middle and a last one, so a part that both follows and
    // precedes another is covered.
    ASSERT_GE(file.parts.size(), 3u);
    for (size_t part = 0; part < file.parts.size(); ++part) {
        EXPECT_EQ(file.parts[part].form, part == 0 ? riff::kAvi : riff::kAviExtension) << part;
        // A RIFF size leaves out its own 8-byte header. With a limit of 131072, a stored size of
        // 131064 just passes and 131065 fails.
        EXPECT_LE(file.parts[part].size + 8u, switchSize) << part;
    }
    ASSERT_EQ(file.chunks.size(), written.chunks.size());
    // Chunks are matched by position and size, so a swap shows up wherever the sizes differ.
    for (size_t i = 0; i < file.chunks.size(); ++i)
        ASSERT_EQ(file.chunks[i].size, written.chunks[i].size) << "chunk " << i << " out of order";

    // idx1 covers the first part, with the key-frame flags.
    size_t firstPartChunks = 0;
    size_t firstPartKeys = 0;
    // Chunks are in file order, so the first part's form a prefix and the loop can end at the
    // first chunk of another part. The key flag comes from the written list, which the check above
    // has paired with the file's.
    for (size_t i = 0; i < file.chunks.size() && file.chunks[i].part == 0; ++i) {
        ++firstPartChunks;
        firstPartKeys += written.chunks[i].key ? 1 : 0;
    }
    ASSERT_EQ(file.legacyIndex.size(), firstPartChunks);
    size_t legacyKeys = 0;
    for (const riff::LegacyIndexEntry& entry : file.legacyIndex)
        legacyKeys += (entry.dwFlags & avi::AVIIF_KEYFRAME) != 0 ? 1 : 0;
    EXPECT_EQ(legacyKeys, firstPartKeys);

    ExpectOpenDmlIndexes(file);
    EXPECT_EQ(file.odmlId, riff::kList);
    EXPECT_EQ(file.odml.dwTotalFrames, written.videoFrames);
    // The main header counts the first part's frames only, matching what idx1 covers, while odml
    // above and the stream headers below count the whole file.
    EXPECT_EQ(file.mainHeader.dwTotalFrames, VideoChunksInFirstPart(file));
    EXPECT_EQ(file.streams[0].header.dwLength, written.videoFrames);
    EXPECT_EQ(file.streams[1].header.dwLength, written.pcmBytes / 2);
}

void ExpectFfprobeReadsAll(const WrittenFile& written)
{
    // A missing program ends this helper alone: the skip returns from here, and the calling test
    // carries on with its next statement.
    AVITEST_REQUIRE_TOOL("ffprobe");
    std::vector<uint32_t> videoSizes;
    uint64_t audioBytes = 0;
    for (const Fields& packet : ProbePackets(written.path)) {
        if (packet.at("stream_index") == "0")
            videoSizes.push_back(uint32_t(std::stoul(packet.at("size"))));
        else
            audioBytes += std::stoull(packet.at("size"));
    }
    // Video is compared packet by packet but audio only by its total, so the way a reader groups
    // audio data does not matter.
    EXPECT_EQ(videoSizes, VideoSizes(written.chunks)) << "every frame, in order";
    EXPECT_EQ(audioBytes, written.pcmBytes);
}

void ExpectMediaInfoSeesOpenDml(const WrittenFile& written)
{
    AVITEST_REQUIRE_TOOL("mediainfo");
    EXPECT_EQ(MediaInfo(written.path, "General;%Format_Profile%"), "OpenDML");
    EXPECT_EQ(MediaInfo(written.path, "Video;%FrameCount%"), std::to_string(written.videoFrames));
    EXPECT_EQ(MediaInfo(written.path, "Audio;%SamplingCount%"), std::to_string(written.pcmBytes / 2));
    // Each frame lasts 40 ms, so 500 frames give "20000". The audio must report the same length,
    // which also checks that both streams end together.
    const std::string duration = std::to_string(written.videoFrames * 40);
    EXPECT_EQ(MediaInfo(written.path, "Video;%Duration%"), duration);
    EXPECT_EQ(MediaInfo(written.path, "Audio;%Duration%"), duration);
}

void ExpectGstreamerReadsAll(const WrittenFile& written)
{
    AVITEST_REQUIRE_TOOL("gst-launch-1.0");
    const GstBufferCounts counts = CountGstBuffers(written.path, true);
    EXPECT_EQ(size_t(counts.videoBuffers), written.videoFrames);
    EXPECT_EQ(size_t(counts.videoKeyBuffers), written.keyFrames);
    EXPECT_EQ(counts.audioBytes, written.pcmBytes);
}

// The file is written once for the whole suite and the tests only read it. A test that changed
// s_file or the file on disk would affect the others.
class AviOpenDmlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = std::make_unique<ScratchDirectory>();
        avi::AviWriteOptions options;
        options.riffSwitchSize = kSwitchSize;
        s_file = WriteFile(*s_scratch / "odml.avi", options, kFrames);
    }
    // Ends the scratch directory's life with the suite instead of leaving it to static destruction
    // at program exit.
    static void TearDownTestSuite() { s_scratch.reset(); }

    static std::unique_ptr<ScratchDirectory> s_scratch;
    static WrittenFile s_file;
};
std::unique_ptr<ScratchDirectory> AviOpenDmlTest::s_scratch;
WrittenFile AviOpenDmlTest::s_file;

TEST_F(AviOpenDmlTest, PartsCarryStandardIndexesThatTheSuperIndexesList)
{
    ExpectStructure(InspectAvi(s_file.path), s_file, kSwitchSize);
}

TEST_F(AviOpenDmlTest, FfmpegReadsEveryFrameInOrder)
{
    ExpectFfprobeReadsAll(s_file);
    AVITEST_REQUIRE_TOOL("ffmpeg");
    // Decodes everything and discards the result. Since only errors are logged, stderr must be
    // empty; that also catches decoding errors ffmpeg reports while still exiting with 0.
    const ToolRun decode = RunTool({"ffmpeg", "-v", "error", "-i", s_file.path, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "");
}

// Without the OpenDML indexes a reader has idx1 only: the first part. (With
// sortdts ffmpeg reads by index instead of walking the movi lists.)
TEST_F(AviOpenDmlTest, ReaderOfIdx1AloneFindsTheFirstPart)
{
    AVITEST_REQUIRE_TOOL("ffprobe");
    const size_t firstPart = VideoChunksInFirstPart(InspectAvi(s_file.path));
    // If the first part held all the frames, both readings below would agree and the test would
    // show nothing.
    ASSERT_LT(firstPart, s_file.videoFrames);
    const std::vector<Fields> legacy = ProbeStreams(s_file.path, {"-use_odml", "0", "-fflags", "+sortdts"});
    ASSERT_EQ(legacy.size(), 2u);
    EXPECT_EQ(legacy[0].at("nb_read_packets"), std::to_string(firstPart));
    // The same reading with OpenDML left on is the control: only the use of those indexes differs,
    // so they must account for the extra frames.
    const std::vector<Fields> odml = ProbeStreams(s_file.path, {"-fflags", "+sortdts"});
    ASSERT_EQ(odml.size(), 2u);
    EXPECT_EQ(odml[0].at("nb_read_packets"), std::to_string(s_file.videoFrames));
}

TEST_F(AviOpenDmlTest, MediaInfoNamesOpenDmlWithTheWholeCounts) { ExpectMediaInfoSeesOpenDml(s_file); }

TEST_F(AviOpenDmlTest, GstreamerReadsEveryFrameWithItsKeyFlag) { ExpectGstreamerReadsAll(s_file); }

// Opt-in: a real file past 4 GiB with the default switch size.
TEST(AviLargeFileTest, FileBeyondFourGibStaysReadable)
{
    // Only the exact value "1" enables the test; unset or anything else skips it.
    if (std::getenv("PEXA_LONG_TESTS") == nullptr || std::string(std::getenv("PEXA_LONG_TESTS")) != "1")
        GTEST_SKIP() << "set PEXA_LONG_TESTS=1 to write and check a file of more than 4 GiB";
    ScratchDirectory scratch;
    // One MiB per frame times 4400 frames is 4400 MiB, past the 4096 MiB that 32-bit offsets can
    // reach.
    constexpr size_t kPadding = 1 << 20;
    constexpr size_t kLargeFrames = 4400;  // about 4.3 GiB
    const WrittenFile written = WriteFile(scratch / "large.avi", avi::AviWriteOptions{}, kLargeFrames, kPadding);
    const AviInspection file = InspectAvi(written.path);
    EXPECT_GT(file.fileSize, uint64_t(4) << 30);
    ExpectStructure(file, written, avi::AviWriteOptions{}.riffSwitchSize);
    // The last video index itself must lie past 4 GiB, so an offset cut to 32 bits could not pass.
    EXPECT_GT(file.streams[0].superEntries.back().qwOffset, uint64_t(4) << 30);
    ExpectFfprobeReadsAll(written);
    ExpectMediaInfoSeesOpenDml(written);
    ExpectGstreamerReadsAll(written);
}

}  // namespace
}  // namespace avitest
