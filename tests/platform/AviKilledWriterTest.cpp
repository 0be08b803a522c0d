// A writer killed mid-file leaves an AVI that readers take up to the last
// refresh of its header, with its duration: the RIFF and movi sizes and the
// header counts on disk always describe data that is on disk.
#include "platform/AviFileInspector.h"
#include "platform/AviLayerFeed.h"
#include "platform/AviPeerTools.h"
#include "platform/AviTestMedia.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>

namespace avitest {
namespace {

namespace avi = platform::avi;

// The writer's clock in the child: moved on by hand to make a refresh due.
std::atomic<uint64_t> s_childNow{0};
uint64_t ChildClock() { return s_childNow.load(); }

constexpr uint64_t kRefreshMilliseconds = 1000;
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

enum class Trigger { kClock, kBytes };

struct KillCase {
    const char* name;
    Trigger trigger;
    uint64_t switchSize;
    size_t framesBeforeRefresh;  // written before the refresh is made due
    size_t framesAfter;          // written after it, then the writer is killed
    bool exact;                  // nothing reached the disk after the refresh
    bool flushedPast;            // data reached the disk after the refresh
};

const KillCase kCases[] = {
    {"refresh due by time", Trigger::kClock, uint64_t(1) << 30, 60, 3, true, false},
    {"refresh due by bytes", Trigger::kBytes, uint64_t(1) << 30, 40, 3, true, false},
    {"refresh in a later OpenDML part", Trigger::kClock, 128 * 1024, 260, 3, false, false},
    {"data flushed past the last refresh", Trigger::kClock, uint64_t(1) << 30, 30, 1500, false, true},
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

// The bytes the layer appends for the first `frames` frames with audio.
uint64_t ChunkBytes(size_t frames)
{
    const TestMedia& media = Fixtures();
    uint64_t bytes = 0;
    for (size_t i = 0; i < frames; ++i) {
        const size_t length = media.frames[i % media.frames.size()].length;
        bytes += 8 + length + (length & 1) + 8 + 2 * kAlawBytesPerFrame;
    }
    return bytes;
}

// The child: writes, makes one refresh due, writes on, tells the parent and
// waits to be killed.
[[noreturn]] void RunWriter(const std::string& path, const KillCase& c, int readyFd)
{
    avi::AviWriteOptions options;
    options.riffSwitchSize = c.switchSize;
    options.clock = &ChildClock;
    options.refreshMilliseconds = c.trigger == Trigger::kClock ? kRefreshMilliseconds : kNever;
    options.refreshBytes = c.trigger == Trigger::kBytes ? ChunkBytes(c.framesBeforeRefresh) : kNever;
    AviLayerFeed feed(path, options);
    if (!feed.IsOpen())
        _exit(1);
    feed.WriteFrames(c.framesBeforeRefresh);
    if (c.trigger == Trigger::kClock) {
        s_childNow += kRefreshMilliseconds;
        feed.WriteNext();  // its video chunk is the last one the refresh covers
    }
    feed.WriteFrames(c.framesAfter);
    const char ready = 'R';
    if (::write(readyFd, &ready, 1) != 1)
        _exit(1);
    for (;;)
        ::pause();
}

bool WriteAndKill(const std::string& path, const KillCase& c)
{
    Fixtures();  // read before the fork
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        RunWriter(path, c, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    pollfd ready{pipeFds[0], POLLIN, 0};
    char byte = 0;
    const bool wrote = ::poll(&ready, 1, 120000) == 1 && ::read(pipeFds[0], &byte, 1) == 1 && byte == 'R';
    ::close(pipeFds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return wrote && WIFSIGNALED(status);
}

class AviKilledWriterTest : public ::testing::TestWithParam<KillCase> {};

TEST_P(AviKilledWriterTest, ReadersFindTheFramesUpToTheLastRefresh)
{
    AVITEST_REQUIRE_TOOL("ffprobe");
    const KillCase& c = GetParam();
    ScratchDirectory scratch;
    const std::string path = scratch / "killed.avi";
    ASSERT_TRUE(WriteAndKill(path, c));

    // What the header on disk promises.
    const AviInspection file = InspectAvi(path);
    ASSERT_EQ(file.problem, "");
    const size_t refreshedVideo = c.framesBeforeRefresh + (c.trigger == Trigger::kClock ? 1 : 0);
    const size_t videoChunks = file.ChunksOf(avi::FourCC("00dc")).size();
    const size_t audioChunks = file.ChunksOf(avi::FourCC("01wb")).size();
    EXPECT_EQ(file.streams.at(0).header.dwLength, videoChunks);
    EXPECT_EQ(file.streams.at(1).header.dwLength, audioChunks * kAlawBytesPerFrame);
    EXPECT_GE(videoChunks, refreshedVideo);
    EXPECT_LE(videoChunks, c.framesBeforeRefresh + 1 + c.framesAfter);
    if (c.exact) {
        EXPECT_EQ(videoChunks, refreshedVideo);
        EXPECT_EQ(audioChunks, c.framesBeforeRefresh);
        EXPECT_EQ(file.trailingBytes, 0u);
        EXPECT_FALSE(file.hasLegacyIndex);
        EXPECT_EQ(file.mainHeader.dwFlags & riff::AVIF_HASINDEX, 0u);
    }
    if (c.flushedPast) {
        EXPECT_GT(file.trailingBytes, 0u);
    }

    // What a reader makes of it: at least those frames, with a duration.
    const std::vector<Fields> streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    const size_t probedVideo = std::stoul(streams[0].at("nb_read_packets"));
    EXPECT_GE(probedVideo, videoChunks);
    if (c.exact) {
        EXPECT_EQ(probedVideo, refreshedVideo);
    }
    const double duration = std::stod(ProbeFormat(path).at("duration"));
    EXPECT_NEAR(duration, double(videoChunks) / kFrameRate, 0.5 / kFrameRate);
    AVITEST_REQUIRE_TOOL("ffmpeg");
    const ToolRun decode = RunTool({"ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "") << "trailing " << file.trailingBytes;
}

INSTANTIATE_TEST_SUITE_P(Cases, AviKilledWriterTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KillCase>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

}  // namespace
}  // namespace avitest
