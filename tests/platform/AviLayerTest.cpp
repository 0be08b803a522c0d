// The RIFF/AVI layer writes a standard AVI: hdrl with avih and one strl per
// stream carrying the given values, the chunks in call order, an idx1 index
// with the key-frame flags; and refuses what it cannot store without
// damaging the file.
#include "platform/AviFileInspector.h"
#include "platform/AviLayerFeed.h"
#include "platform/AviTestMedia.h"

#include "platform/avi/AviFileApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace avitest {
namespace {

namespace avi = platform::avi;

constexpr size_t kFrames = 30;

// Copies a record's raw bytes, so that a format struct can be compared with the bytes stored in
// the file.
std::vector<uint8_t> BytesOf(const void* record, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(record);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// Gives each test its own scratch directory. m_path is built from m_scratch and must stay declared
// after it, because members are initialized in declaration order.
class AviLayerTest : public ::testing::Test {
protected:
    ScratchDirectory m_scratch;
    const std::string m_path = m_scratch / "layer.avi";
};

// Writes a short file through the feed, reads it back with the inspector, and compares both the
// fixed header values and each chunk the feed recorded.
TEST_F(AviLayerTest, WritesHeadersChunksInCallOrderAndIdx1)
{
    AviLayerFeed feed(m_path, avi::AviWriteOptions{});
    ASSERT_TRUE(feed.IsOpen());
    feed.WriteFrames(kFrames);
    // The total sizes and the idx1 index are checked below, so the file has to be completed first.
    feed.Release();

    const AviInspection file = InspectAvi(m_path);
    ASSERT_EQ(file.problem, "");
    ASSERT_EQ(file.parts.size(), 1u);
    EXPECT_EQ(file.parts[0].form, riff::kAvi);
    // A single part fills the whole file, and its size field leaves out its own 8-byte header.
    EXPECT_EQ(file.parts[0].size, file.fileSize - 8);
    EXPECT_EQ(file.trailingBytes, 0u);

    const riff::MainHeader& main = file.mainHeader;
    // One second of 1,000,000 microseconds over 25 frames gives 40000.
    EXPECT_EQ(main.dwMicroSecPerFrame, 40000u);
    EXPECT_EQ(main.dwTotalFrames, kFrames);
    EXPECT_EQ(main.dwStreams, 2u);
    EXPECT_EQ(main.dwFlags & riff::AVIF_HASINDEX, riff::AVIF_HASINDEX);
    EXPECT_EQ(main.dwWidth, uint32_t(kWidth));
    EXPECT_EQ(main.dwHeight, uint32_t(kHeight));

    ASSERT_EQ(file.streams.size(), 2u);
    const riff::StreamHeader& video = file.streams[0].header;
    EXPECT_EQ(video.fccType, avi::FourCC("vids"));
    EXPECT_EQ(video.fccHandler, avi::FourCC("h264"));
    EXPECT_EQ(video.dwScale, 1u);
    EXPECT_EQ(video.dwRate, 25u);
    EXPECT_EQ(video.dwLength, kFrames);
    EXPECT_EQ(video.dwSuggestedBufferSize, uint32_t(kWidth * kHeight * 3));
    EXPECT_EQ(video.dwQuality, 0xFFFFFFFFu);
    // Zero stands for samples of varying size, as with compressed frames; the length above then
    // counts frames.
    EXPECT_EQ(video.dwSampleSize, 0u);
    EXPECT_EQ(std::vector<int16_t>(video.rcFrame, video.rcFrame + 4),
              (std::vector<int16_t>{0, 0, int16_t(kWidth), int16_t(kHeight)}));
    const avi::BITMAPINFOHEADER videoFormat = AviLayerFeed::VideoFormat();
    EXPECT_EQ(file.streams[0].format, BytesOf(&videoFormat, sizeof videoFormat));

    // PCM: the length counts samples, so readers take the duration from bytes.
    const riff::StreamHeader& audio = file.streams[1].header;
    EXPECT_EQ(audio.fccType, avi::FourCC("auds"));
    EXPECT_EQ(audio.fccHandler, avi::FourCC(".pcm"));
    EXPECT_EQ(audio.dwScale, 2u);
    EXPECT_EQ(audio.dwRate, 16000u);
    EXPECT_EQ(audio.dwSampleSize, 2u);
    // PcmBytes counts bytes and a sample has 2. Thirty chunks of 40 ms at 8000 samples a second
    // are 19200 bytes, so the length is 9600.
    EXPECT_EQ(audio.dwLength, feed.PcmBytes() / 2);
    const avi::WAVEFORMATEX audioFormat = AviLayerFeed::AudioFormat();
    EXPECT_EQ(file.streams[1].format, BytesOf(&audioFormat, sizeof audioFormat));

    // A file of one RIFF part stays a plain AVI: the OpenDML room is JUNK.
    EXPECT_EQ(file.streams[0].indexChunkId, riff::kJunk);
    EXPECT_EQ(file.odmlId, riff::kJunk);
    EXPECT_TRUE(file.standardIndexes.empty());

    // This list holds only accepted chunks, in call order across both streams, so one index i
    // serves the record, the chunk and the index entry.
    const std::vector<AviLayerFeed::Written>& written = feed.WrittenChunks();
    ASSERT_EQ(file.chunks.size(), written.size());
    ASSERT_TRUE(file.hasLegacyIndex);
    ASSERT_EQ(file.legacyIndex.size(), written.size());
    bool sawOddChunk = false;
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE("chunk " + std::to_string(i));
        const InspectedChunk& chunk = file.chunks[i];
        const riff::LegacyIndexEntry& entry = file.legacyIndex[i];
        const uint32_t id = avi::FourCC(written[i].stream == 0 ? "00dc" : "01wb");
        EXPECT_EQ(chunk.id, id);
        EXPECT_EQ(chunk.size, written[i].size);
        // The last chunk has no successor to measure against. For the others, a chunk at 1000 with
        // size 501 puts the next one at 1000 + 8 + 501 + 1 = 1510.
        if (i + 1 < written.size()) {  // padded to an even length, the pad not counted
            EXPECT_EQ(file.chunks[i + 1].offset, chunk.offset + 8 + chunk.size + (chunk.size & 1));
        }
        sawOddChunk = sawOddChunk || (chunk.size & 1) != 0;
        EXPECT_EQ(entry.ckid, id);
        EXPECT_EQ(entry.dwFlags, written[i].key ? avi::AVIIF_KEYFRAME : 0u);
        // Index offsets count from the movi list's type, not from the start of the file. A chunk
        // right after the 4-byte type has offset 4.
        EXPECT_EQ(entry.dwOffset, chunk.offset - file.parts[0].movieType);
        EXPECT_EQ(entry.dwSize, chunk.size);
    }
    // Without an odd length among the frames, the offset check above would pass without ever
    // testing the pad byte.
    EXPECT_TRUE(sawOddChunk) << "the fixture should hold a frame of odd length";
}

// Mixes refused calls with accepted ones on the same handles, then checks that the finished file
// holds the accepted chunks alone. It calls the layer directly, because the feed always makes its
// calls in a valid order.
TEST_F(AviLayerTest, RefusedCallsChangeNothingInTheFile)
{
    avi::PAVIFILE file = nullptr;
    EXPECT_EQ(avi::AVIFileOpenA(&file, (m_scratch / "missing/dir/x.avi").c_str(), avi::OF_CREATE | avi::OF_WRITE,
                                nullptr),
              avi::AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);
    // Writing without the create flag is refused. The same path and variable are then used for the
    // open that succeeds.
    EXPECT_EQ(avi::AVIFileOpenA(&file, m_path.c_str(), avi::OF_WRITE, nullptr), avi::AVIERR_BADFLAGS);
    ASSERT_EQ(avi::AVIFileOpenA(&file, m_path.c_str(), avi::OF_CREATE | avi::OF_WRITE, nullptr), 0);

    const avi::AVISTREAMINFOW videoInfo = AviLayerFeed::VideoInfo();
    const avi::AVISTREAMINFOW audioInfo = AviLayerFeed::AudioInfo();
    const avi::BITMAPINFOHEADER videoFormat = AviLayerFeed::VideoFormat();
    avi::PAVISTREAM video = nullptr;
    avi::PAVISTREAM audio = nullptr;
    ASSERT_EQ(avi::AVIFileCreateStreamW(file, &video, &videoInfo), 0);
    ASSERT_EQ(avi::AVIFileCreateStreamW(file, &audio, &audioInfo), 0);
    const uint8_t frame[3] = {1, 2, 3};
    // Larger than the room for a format, and later a source of 20 valid audio bytes.
    const uint8_t big[300] = {};

    // The call is stored as a function so that it runs in the loop below, not while the table is
    // being built.
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t expected;
    };
    // The order of the rows matters, since they share the two streams. The format must be accepted
    // before the first video chunk, and that chunk must be stored before the format change can be
    // refused. Audio gets no format in this table, which is what its first row needs.
    const Case cases[] = {
        {"write before the format is set",
         [&] { return avi::AVIStreamWrite(audio, 0, 1, frame, 2, 0, nullptr, nullptr); }, avi::AVIERR_UNSUPPORTED},
        {"format larger than the room for it", [&] { return avi::AVIStreamSetFormat(video, 0, big, sizeof big); },
         avi::AVIERR_BADSIZE},
        {"empty format", [&] { return avi::AVIStreamSetFormat(video, 0, big, 0); }, avi::AVIERR_BADPARAM},
        {"format at a later position",
         [&] { return avi::AVIStreamSetFormat(video, 5, &videoFormat, sizeof videoFormat); }, avi::AVIERR_UNSUPPORTED},
        {"video format", [&] { return avi::AVIStreamSetFormat(video, 0, &videoFormat, sizeof videoFormat); }, 0},
        {"first video chunk", [&] { return avi::AVIStreamWrite(video, 0, 1, frame, 3, 0x10, nullptr, nullptr); }, 0},
        {"format change after data",
         [&] { return avi::AVIStreamSetFormat(video, 0, &videoFormat, sizeof videoFormat); }, avi::AVIERR_UNSUPPORTED},
        {"negative length", [&] { return avi::AVIStreamWrite(video, 1, 1, frame, -1, 0, nullptr, nullptr); },
         avi::AVIERR_BADPARAM},
        {"no data", [&] { return avi::AVIStreamWrite(video, 1, 1, nullptr, 3, 0, nullptr, nullptr); },
         avi::AVIERR_BADPARAM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;

    const avi::WAVEFORMATEX audioFormat = AviLayerFeed::AudioFormat();
    // The audio format was not set by any row, and the stream refuses data until it is.
    ASSERT_EQ(avi::AVIStreamSetFormat(audio, 0, &audioFormat, sizeof audioFormat), 0);
    // Starts at -1, a count that no write gives, so the checks below show that the call filled it
    // in.
    int32_t samples = -1;
    EXPECT_EQ(avi::AVIStreamWrite(audio, 0, 1, frame, 3, 0, &samples, nullptr), 0)
        << "a chunk ending inside a sample is stored";
    // 3 bytes at 2 bytes a sample hold 1 whole sample; the odd byte is stored but not counted.
    EXPECT_EQ(samples, 1) << "whole samples only";
    int32_t bytes = -1;
    // Passes position 0 a second time and is still accepted, its data being appended as a new
    // chunk. 20 bytes make 10 samples.
    EXPECT_EQ(avi::AVIStreamWrite(audio, 0, 1, big, 20, 0, &samples, &bytes), 0);
    EXPECT_EQ(samples, 10);
    EXPECT_EQ(bytes, 20);

    // Release in any order: the last release completes the file.
    EXPECT_EQ(avi::AVIFileRelease(file), 2u);
    EXPECT_EQ(avi::AVIFileRelease(file), 2u) << "a second release of the handle does nothing";
    EXPECT_EQ(avi::AVIStreamWrite(video, 1, 1, frame, 2, 0, nullptr, nullptr), 0) << "the stream still writes";
    EXPECT_EQ(avi::AVIStreamRelease(video), 1u);
    // Once released, the stream handle is refused with an error, and these 2 bytes must not show
    // up in the chunk count below.
    EXPECT_EQ(avi::AVIStreamWrite(video, 2, 1, frame, 2, 0, nullptr, nullptr), avi::AVIERR_BADHANDLE);
    EXPECT_FALSE(InspectAvi(m_path).hasLegacyIndex) << "not complete while a stream is held";
    // The last holder goes here, so the count reaches 0 and the index gets written.
    EXPECT_EQ(avi::AVIStreamRelease(audio), 0u);

    // Only what was taken is in the file.
    const AviInspection inspected = InspectAvi(m_path);
    ASSERT_EQ(inspected.problem, "");
    // The accepted writes were video 3, audio 3, audio 20 and video 2 bytes, in that order.
    ASSERT_EQ(inspected.chunks.size(), 4u);
    EXPECT_EQ(inspected.chunks[0].size, 3u);
    EXPECT_EQ(inspected.chunks[1].id, avi::FourCC("01wb"));
    EXPECT_EQ(inspected.chunks[1].size, 3u);
    EXPECT_EQ(inspected.chunks[2].id, avi::FourCC("01wb"));
    EXPECT_EQ(inspected.chunks[2].size, 20u);
    EXPECT_EQ(inspected.chunks[3].size, 2u);
    EXPECT_EQ(inspected.legacyIndex.size(), 4u);
    // Video counts chunks, and two were taken; the write after the stream's release adds nothing.
    EXPECT_EQ(inspected.streams[0].header.dwLength, 2u);
    EXPECT_EQ(inspected.streams[1].header.dwLength, 11u) << "whole samples of 2 bytes in 23";
}

// Fills the file to its limit of four streams and checks that the fifth is turned down without
// harming the others.
TEST_F(AviLayerTest, TakesAtMostFourStreams)
{
    avi::PAVIFILE file = nullptr;
    ASSERT_EQ(avi::AVIFileOpenA(&file, m_path.c_str(), avi::OF_CREATE | avi::OF_WRITE, nullptr), 0);
    const avi::AVISTREAMINFOW info = AviLayerFeed::VideoInfo();
    avi::PAVISTREAM streams[5] = {};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(avi::AVIFileCreateStreamW(file, &streams[i], &info), 0);
    EXPECT_EQ(avi::AVIFileCreateStreamW(file, &streams[4], &info), avi::AVIERR_UNSUPPORTED);
    // A refused creation leaves no handle behind, so there are just four streams to release.
    EXPECT_EQ(streams[4], nullptr);
    for (int i = 0; i < 4; ++i)
        avi::AVIStreamRelease(streams[i]);
    // The streams are released first here, so the file handle is the last holder and its release
    // returns 0 and completes the file.
    EXPECT_EQ(avi::AVIFileRelease(file), 0u);
    // The streams appear in the headers although they never got a format or a chunk.
    EXPECT_EQ(InspectAvi(m_path).streams.size(), 4u);
}

// Opening and releasing alone must give a complete file that reads back without a problem.
TEST_F(AviLayerTest, FileWithoutStreamsIsAnEmptyAvi)
{
    avi::PAVIFILE file = nullptr;
    ASSERT_EQ(avi::AVIFileOpenA(&file, m_path.c_str(), avi::OF_CREATE | avi::OF_WRITE, nullptr), 0);
    EXPECT_EQ(avi::AVIFileRelease(file), 0u);

    const AviInspection inspected = InspectAvi(m_path);
    // The inspector reports a file with no complete RIFF part as a problem, so an empty text also
    // shows that a part was written.
    EXPECT_EQ(inspected.problem, "");
    EXPECT_TRUE(inspected.hasMainHeader);
    EXPECT_EQ(inspected.mainHeader.dwStreams, 0u);
    // The index chunk is present even though there are no chunks for it to list.
    EXPECT_TRUE(inspected.hasLegacyIndex);
    EXPECT_TRUE(inspected.chunks.empty());
}

}  // namespace
}  // namespace avitest
