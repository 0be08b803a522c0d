// An AVI written by CAVIConver from the fixtures, checked by real readers:
// FFmpeg, MediaInfo and GStreamer see H.264 704x576 at 25 fps with every
// frame and the key frames on the I frames, and 16-bit PCM that is FFmpeg's
// own A-law decoding of the same bytes; copying the streams out gives back
// the Annex B input and the PCM, byte for byte.
#include "AviWriterFrames.h"

#include "platform/AviFileInspector.h"
#include "platform/AviPeerTools.h"
#include "platform/AviTestMedia.h"

#include "writers/AlawTable.h"
#include "writers/CAVIConver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace avitest {
namespace {

namespace avi = platform::avi;

class AviWriterPeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_scratch = std::make_unique<ScratchDirectory>();
        s_path = *s_scratch / "fixtures.avi";
        CAVIConver writer;
        ASSERT_EQ(writer.Open(s_path.c_str(), false), 0);
        HandFixtures(writer, Fixtures().frames.size());
        writer.Close();
    }
    static void TearDownTestSuite() { s_scratch.reset(); }

    // FFmpeg's decoding of A-law bytes.
    static std::vector<uint8_t> FfmpegAlawDecode(const std::vector<uint8_t>& alaw)
    {
        const std::string in = *s_scratch / "in.alaw";
        const std::string out = *s_scratch / "decoded.pcm";
        EXPECT_TRUE(WriteBytes(in, alaw.data(), alaw.size()));
        const ToolRun run = RunTool({"ffmpeg", "-v", "error", "-y", "-f", "alaw", "-ar", "8000", "-ac", "1", "-i",
                                     in, "-f", "s16le", out});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return ReadBytes(out);
    }

    static std::vector<uint8_t> OurExpansion(const std::vector<uint8_t>& alaw)
    {
        std::vector<int16_t> samples(alaw.size());
        alaw::Expand(alaw.data(), alaw.size(), samples.data());
        std::vector<uint8_t> bytes(samples.size() * 2);
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        return bytes;
    }

    static std::unique_ptr<ScratchDirectory> s_scratch;
    static std::string s_path;
};
std::unique_ptr<ScratchDirectory> AviWriterPeerTest::s_scratch;
std::string AviWriterPeerTest::s_path;

TEST_F(AviWriterPeerTest, FfprobeSeesH264AndPcmWithEveryFrame)
{
    AVITEST_REQUIRE_TOOL("ffprobe");
    const TestMedia& media = Fixtures();
    const std::vector<Fields> streams = ProbeStreams(s_path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("codec_name"), "h264");
    EXPECT_EQ(streams[0].at("width"), "704");
    EXPECT_EQ(streams[0].at("height"), "576");
    EXPECT_EQ(streams[0].at("r_frame_rate"), "25/1");
    EXPECT_EQ(streams[0].at("nb_read_packets"), std::to_string(media.frames.size()));
    EXPECT_EQ(streams[1].at("codec_name"), "pcm_s16le");
    EXPECT_EQ(streams[1].at("channels"), "1");
    EXPECT_EQ(streams[1].at("sample_rate"), "8000");

    uint64_t audioBytes = 0;
    for (const Fields& packet : ProbePackets(s_path))
        if (packet.at("stream_index") == "1")
            audioBytes += std::stoull(packet.at("size"));
    EXPECT_EQ(audioBytes, 2 * media.alaw.size());
    EXPECT_NEAR(std::stod(ProbeFormat(s_path).at("duration")), 5.0, 0.001);
}

TEST_F(AviWriterPeerTest, IndexMarksExactlyTheIFramesAsKeyFrames)
{
    const TestMedia& media = Fixtures();
    const AviInspection file = InspectAvi(s_path);
    ASSERT_EQ(file.problem, "");
    std::vector<bool> indexed;
    for (const riff::LegacyIndexEntry& entry : file.legacyIndex)
        if (entry.ckid == avi::FourCC("00dc"))
            indexed.push_back((entry.dwFlags & avi::AVIIF_KEYFRAME) != 0);
    std::vector<bool> expected;
    for (const FrameSpan& frame : media.frames)
        expected.push_back(frame.key);
    EXPECT_EQ(indexed, expected);

    AVITEST_REQUIRE_TOOL("gst-launch-1.0");
    const GstBufferCounts counts = CountGstBuffers(s_path, true);
    EXPECT_EQ(size_t(counts.videoBuffers), media.frames.size());
    EXPECT_EQ(size_t(counts.videoKeyBuffers), media.KeyFrames());
    EXPECT_EQ(counts.audioBytes, 2 * media.alaw.size());
}

TEST_F(AviWriterPeerTest, FfmpegDecodesWithoutAnyComplaint)
{
    AVITEST_REQUIRE_TOOL("ffmpeg");
    const ToolRun run = RunTool({"ffmpeg", "-v", "error", "-i", s_path, "-f", "null", "-"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out + run.err, "");
}

TEST_F(AviWriterPeerTest, StreamsCopiedOutAreTheInputAndFfmpegsOwnAlawDecoding)
{
    AVITEST_REQUIRE_TOOL("ffmpeg");
    const TestMedia& media = Fixtures();
    const std::string video = *s_scratch / "video.h264";
    const std::string audio = *s_scratch / "audio.pcm";
    const ToolRun run = RunTool({"ffmpeg", "-v", "error", "-y", "-i", s_path, "-map", "0:v", "-c", "copy", "-f",
                                 "h264", video, "-map", "0:a", "-c", "copy", "-f", "s16le", audio});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(ReadBytes(video) == media.annexB) << "the Annex B input, byte for byte";
    const std::vector<uint8_t> pcm = ReadBytes(audio);
    EXPECT_TRUE(pcm == OurExpansion(media.alaw)) << "the expanded PCM, byte for byte";
    EXPECT_TRUE(pcm == FfmpegAlawDecode(media.alaw)) << "FFmpeg's own decoding of the A-law bytes";
}

TEST_F(AviWriterPeerTest, ExpansionTableIsFfmpegsForAllCodes)
{
    AVITEST_REQUIRE_TOOL("ffmpeg");
    std::vector<uint8_t> codes(256);
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = uint8_t(i);
    EXPECT_TRUE(FfmpegAlawDecode(codes) == OurExpansion(codes));
}

TEST_F(AviWriterPeerTest, MediaInfoCountsFramesSamplesAndDurations)
{
    AVITEST_REQUIRE_TOOL("mediainfo");
    const TestMedia& media = Fixtures();
    EXPECT_EQ(MediaInfo(s_path, "Video;%Format%|%Width%|%Height%|%FrameRate%"), "AVC|704|576|25.000");
    EXPECT_EQ(MediaInfo(s_path, "Video;%FrameCount%"), std::to_string(media.frames.size()));
    EXPECT_EQ(MediaInfo(s_path, "Audio;%Format%|%Channels%|%SamplingRate%|%BitDepth%"), "PCM|1|8000|16");
    EXPECT_EQ(MediaInfo(s_path, "Audio;%SamplingCount%"), std::to_string(media.alaw.size()));
    EXPECT_EQ(MediaInfo(s_path, "Video;%Duration%"), "5000");
    EXPECT_EQ(MediaInfo(s_path, "Audio;%Duration%"), "5000");
}

}  // namespace
}  // namespace avitest

namespace avitest {
namespace {

// A device header may state other bits per sample than the 16 that the
// A-law expansion writes (8, the A-law bytes themselves, or 24 and 32): the
// file states the 16 bits it holds, and every audio frame, of any length,
// is one chunk.
class AviStatedBitsTest : public ::testing::TestWithParam<uint16_t> {};

TEST_P(AviStatedBitsTest, TheHeaderStatesTheSixteenBitsWritten)
{
    const uint16_t bits = GetParam();
    ScratchDirectory scratch;
    const std::string path = scratch / "stated-bits.avi";
    const TestMedia& media = Fixtures();
    const size_t lengths[] = {320, 161, 333, 7, 160, 241};
    uint64_t expandedBytes = 0;
    {
        CAVIConver writer;
        ASSERT_EQ(writer.Open(path.c_str(), false), 0);
        size_t offset = 0;
        for (size_t i = 0; i < std::size(lengths); ++i) {
            const FrameSpan& span = media.frames[i];
            ASSERT_EQ(Hand(writer, VideoParserFrame(span.key ? PARSER_FRAME_TYPE_I : PARSER_FRAME_TYPE_P,
                                                    media.FrameData(i), span.length, kWidth, kHeight, kFrameRate)),
                      0);
            ASSERT_EQ(Hand(writer, AudioParserFrame(media.alaw.data() + offset, lengths[i], 8000, bits)), 0);
            offset += lengths[i];
            expandedBytes += 2 * lengths[i];
        }
        writer.Close();
    }
    const AviInspection file = InspectAvi(path);
    ASSERT_EQ(file.problem, "");
    size_t audioChunks = 0;
    for (const riff::LegacyIndexEntry& entry : file.legacyIndex)
        audioChunks += entry.ckid == avi::FourCC("01wb") ? 1 : 0;
    EXPECT_EQ(audioChunks, std::size(lengths));
    ASSERT_EQ(file.streams.size(), 2u);
    const avi::WAVEFORMATEX format{1, 1, 8000, 16000, 2, 16, 0};
    EXPECT_EQ(file.streams[1].format, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&format),
                                                           reinterpret_cast<const uint8_t*>(&format) + sizeof format));

    AVITEST_REQUIRE_TOOL("ffprobe");
    const std::vector<Fields> streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1].at("codec_name"), "pcm_s16le");
    EXPECT_EQ(streams[1].at("bits_per_sample"), "16");
    EXPECT_EQ(streams[1].at("nb_read_packets"), std::to_string(std::size(lengths)));
    uint64_t audioBytes = 0;
    for (const Fields& packet : ProbePackets(path))
        if (packet.at("stream_index") == "1")
            audioBytes += std::stoull(packet.at("size"));
    EXPECT_EQ(audioBytes, expandedBytes);

    AVITEST_REQUIRE_TOOL("mediainfo");
    EXPECT_EQ(MediaInfo(path, "Audio;%Format%|%Channels%|%SamplingRate%|%BitDepth%"), "PCM|1|8000|16");
    EXPECT_EQ(MediaInfo(path, "Video;%FrameCount%"), std::to_string(std::size(lengths)));
}

INSTANTIATE_TEST_SUITE_P(BitsPerSample, AviStatedBitsTest, ::testing::Values(uint16_t{8}, uint16_t{24}, uint16_t{32}));

// The first audio frame comes 3 s after the first key frame: the audio plays
// from 3 s on, as FFmpeg decodes both streams (its first sound 3 s into the
// audio, both streams starting at 0) and GStreamer hands it on.
TEST(AviLateAudioTest, AudioThatBeginsLaterPlaysAtItsTime)
{
    ScratchDirectory scratch;
    const std::string path = scratch / "late-audio.avi";
    const TestMedia& media = Fixtures();
    constexpr size_t kSilentFrames = 3 * kFrameRate;
    const size_t frames = std::min<size_t>(media.frames.size(), kSilentFrames + 2 * kFrameRate);
    {
        CAVIConver writer;
        ASSERT_EQ(writer.Open(path.c_str(), false), 0);
        for (size_t i = 0; i < frames; ++i) {
            const FrameSpan& span = media.frames[i];
            ASSERT_EQ(Hand(writer, VideoParserFrame(span.key ? PARSER_FRAME_TYPE_I : PARSER_FRAME_TYPE_P,
                                                    media.FrameData(i), span.length, kWidth, kHeight, kFrameRate)),
                      0);
            if (i >= kSilentFrames) {
                ASSERT_EQ(Hand(writer, AudioParserFrame(media.alaw.data() + i * kAlawBytesPerFrame,
                                                        kAlawBytesPerFrame)),
                          0);
            }
        }
        writer.Close();
    }
    ASSERT_GT(frames, kSilentFrames) << "the fixture is long enough";

    AVITEST_REQUIRE_TOOL("ffprobe");
    const std::vector<Fields> streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(std::stod(streams[0].at("start_time")), 0.0);
    EXPECT_EQ(std::stod(streams[1].at("start_time")), 0.0);
    EXPECT_EQ(streams[1].at("nb_frames"), std::to_string(frames * kAlawBytesPerFrame))
        << "samples: the audio ends with the video";

    // Decoded, the audio is silent for exactly 3 s and then the A-law frames'
    // expansion; the video decodes every frame.
    const std::string pcm = scratch / "audio.pcm";
    ToolRun run = RunTool({"ffmpeg", "-v", "error", "-y", "-i", path, "-map", "0:a", "-f", "s16le", pcm});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> bytes = ReadBytes(pcm);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    const size_t firstSound = size_t(std::find_if(samples.begin(), samples.end(), [](int16_t v) { return v != 0; }) -
                                     samples.begin());
    EXPECT_EQ(firstSound, kSilentFrames * kAlawBytesPerFrame) << "A-law expands to no 0: the sound starts here";
    EXPECT_EQ(samples.size(), frames * kAlawBytesPerFrame);
    run = RunTool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "null", "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    AVITEST_REQUIRE_TOOL("gst-launch-1.0");
    const GstBufferCounts gst = CountGstBuffers(path, true);
    EXPECT_EQ(gst.videoBuffers, int(frames));
    EXPECT_EQ(gst.audioBytes, frames * kAlawBytesPerFrame * 2);
}

// A download stopped before its first key frame stored no frame: the file
// still is an AVI that every reader takes, with a video stream that holds
// one empty frame.
TEST(AviWithoutKeyFrameTest, EveryReaderTakesTheEmptyFile)
{
    ScratchDirectory scratch;
    const std::string path = scratch / "no-key-frame.avi";
    const TestMedia& media = Fixtures();
    {
        CAVIConver writer;
        ASSERT_EQ(writer.Open(path.c_str(), false), 0);
        const uint8_t alaw[kAlawBytesPerFrame] = {};
        EXPECT_EQ(Hand(writer, VideoParserFrame(PARSER_FRAME_TYPE_P, media.FrameData(1), media.frames[1].length,
                                                kWidth, kHeight, kFrameRate)),
                  -1);
        EXPECT_EQ(Hand(writer, AudioParserFrame(alaw, sizeof alaw)), -1);
        writer.Close();
    }
    const AviInspection file = InspectAvi(path);
    ASSERT_EQ(file.problem, "");
    ASSERT_EQ(file.streams.size(), 1u);
    EXPECT_EQ(file.streams[0].header.fccType, avi::FourCC("vids"));
    EXPECT_EQ(std::vector<int16_t>(file.streams[0].header.rcFrame, file.streams[0].header.rcFrame + 4),
              (std::vector<int16_t>{0, 0, int16_t(kWidth), int16_t(kHeight)}))
        << "the picture values of the frames dropped";
    ASSERT_EQ(file.chunks.size(), 1u) << "one empty frame, which GStreamer needs to index the stream";
    EXPECT_EQ(file.chunks[0].size, 0u);

    AVITEST_REQUIRE_TOOL("ffprobe");
    const ToolRun probe = RunTool({"ffprobe", "-v", "error", "-show_streams", path});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(probe.err, "");
    AVITEST_REQUIRE_TOOL("mediainfo");
    EXPECT_EQ(MediaInfo(path, "General;%Format%"), "AVI");
    AVITEST_REQUIRE_TOOL("gst-launch-1.0");
    const ToolRun gst = RunTool({"gst-launch-1.0", "-q", "filesrc", "location=" + path, "!", "avidemux", "name=d",
                                 "d.video_0", "!", "fakesink"});
    EXPECT_EQ(gst.exitCode, 0) << gst.err;
}


}  // namespace
}  // namespace avitest
