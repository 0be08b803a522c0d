// When the disk fills, the layer refuses whole chunks and keeps everything it
// took: once space returns the file completes with exactly the chunks taken;
// if it never returns, the file stays readable up to its last refresh.
#include "platform/AviFileInspector.h"
#include "platform/AviLayerFeed.h"
#include "platform/AviPeerTools.h"
#include "platform/AviSmallDisk.h"
#include "platform/AviTestMedia.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>

namespace avitest {
namespace {

namespace avi = platform::avi;
namespace fs = std::filesystem;

struct DiskFullCase {
    const char* name;
    bool spaceReturns;
};

const DiskFullCase kCases[] = {{"space_returns", true}, {"disk_stays_full", false}};

void PrintTo(const DiskFullCase& c, std::ostream* out) { *out << c.name; }

// Writes onto a nearly full disk until chunks are refused, then, if asked,
// frees space and goes on; leaves the file and the chunks taken outside.
int WriteUntilFull(const std::string& disk, const DiskFullCase& c, const std::string& result,
                   const std::string& report)
{
    // Leaves 200 KiB of room for full.avi, so refusals start after a short run of frames.
    if (!FillLeaving(disk, "filler", 200 * 1024))
        return 2;
    avi::AviWriteOptions options;
    options.refreshBytes = 16 * 1024;
    // The time limit is out of reach, so only the 16 KiB byte limit can make a refresh due and the
    // run doesn't depend on speed.
    options.refreshMilliseconds = std::numeric_limits<uint64_t>::max();
    AviLayerFeed feed(disk + "/full.avi", options);
    if (!feed.IsOpen())
        return 3;
    size_t refused = 0;
    bool diskFull = false;
    // One WriteNext tries a video and an audio chunk but adds at most one to the count. The loop
    // goes on past the first refusal, up to 20, because a smaller chunk may still fit; 5000 frames
    // bound it if nothing is refused.
    for (size_t i = 0; i < 5000 && refused < 20; ++i) {
        if (feed.WriteNext() != 0) {
            ++refused;
            // DiskWasFull speaks of the latest refused chunk only, so a hit is kept across the
            // later calls.
            diskFull = diskFull || feed.DiskWasFull();
        }
    }
    if (refused == 0 || !diskFull)
        return 4;
    if (c.spaceReturns) {
        fs::remove(disk + "/filler");
        feed.WriteFrames(50);
    }
    // Release completes the file and must come before the copy. The list of written chunks
    // survives it and is reported below.
    feed.Release();
    std::error_code error;
    fs::copy_file(disk + "/full.avi", result, error);
    std::ofstream out(report);
    for (const AviLayerFeed::Written& chunk : feed.WrittenChunks())
        out << chunk.stream << ' ' << chunk.size << '\n';
    return error || !out ? 5 : 0;
}

class AviDiskFullTest : public ::testing::TestWithParam<DiskFullCase> {};

TEST_P(AviDiskFullTest, RefusedChunksLeaveTheFileSound)
{
    const DiskFullCase& c = GetParam();
    ScratchDirectory scratch;
    const std::string result = scratch / "result.avi";
    const std::string report = scratch / "report";
    Fixtures();
    // The lambda's result comes back as the status, so 2 to 5 name the step of WriteUntilFull that
    // failed on this 4 MiB disk.
    const int status = RunOnSmallDisk(scratch / "disk", 4 << 20, [&](const std::string& disk) {
        return WriteUntilFull(disk, c, result, report);
    });
    if (status == kSmallDiskUnavailable)
        GTEST_SKIP() << "cannot mount a private tmpfs here (needs root)";
    ASSERT_EQ(status, 0);

    std::vector<AviLayerFeed::Written> taken;
    std::ifstream in(report);
    // The report holds stream and size only, so the key flag stays false in this list and is not
    // compared.
    for (AviLayerFeed::Written chunk{}; in >> chunk.stream >> chunk.size;)
        taken.push_back(chunk);
    const AviInspection file = InspectAvi(result);
    ASSERT_EQ(file.problem, "");
    // The file may hold fewer chunks than were taken when space never returns, but they must be
    // the first ones in the same order. This bound also keeps taken[i] in range in the loop below.
    ASSERT_LE(file.chunks.size(), taken.size());
    ASSERT_GT(file.chunks.size(), 0u);
    for (size_t i = 0; i < file.chunks.size(); ++i) {
        EXPECT_EQ(file.chunks[i].id, avi::FourCC(taken[i].stream == 0 ? "00dc" : "01wb")) << i;
        EXPECT_EQ(file.chunks[i].size, taken[i].size) << i;
    }
    if (c.spaceReturns) {
        EXPECT_EQ(file.chunks.size(), taken.size()) << "every chunk taken is in the file";
        EXPECT_EQ(file.legacyIndex.size(), taken.size());
        EXPECT_EQ(file.trailingBytes, 0u);
    } else {
        EXPECT_FALSE(file.hasLegacyIndex) << "the index did not fit";
    }

    AVITEST_REQUIRE_TOOL("ffprobe");
    const std::vector<Fields> streams = ProbeStreams(result);
    ASSERT_EQ(streams.size(), 2u);
    // ffprobe may read on past the sizes in the header, so it can find more packets than the
    // inspector but not fewer.
    EXPECT_GE(std::stoul(streams[0].at("nb_read_packets")), file.ChunksOf(avi::FourCC("00dc")).size());
}

INSTANTIATE_TEST_SUITE_P(Cases, AviDiskFullTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DiskFullCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace avitest
