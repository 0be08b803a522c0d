// A full disk is reported as such (-2) by the AVI writer, and the frames it
// took are all in the file once space returns.
#include "AviWriterFrames.h"

#include "platform/AviFileInspector.h"
#include "platform/AviSmallDisk.h"
#include "platform/AviTestMedia.h"

#include "writers/CAVIConver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace avitest {
namespace {

namespace fs = std::filesystem;

// Hands over fixture frames until the writer reports a full disk, frees
// space, hands over more, closes; returns the number of frames taken.
int WriteUntilFull(const std::string& disk, const std::string& result, const std::string& report)
{
    if (!FillLeaving(disk, "filler", 200 * 1024))
        return 2;
    CAVIConver writer;
    if (writer.Open((disk + "/full.avi").c_str(), false) != 0)
        return 3;
    size_t taken = 0;
    size_t diskFull = 0;
    size_t i = 0;
    for (; i < 5000 && diskFull < 10; ++i) {
        const auto [video, audio] = HandFixtureFrame(writer, i);
        for (const int32_t r : {video, audio}) {
            taken += r == 0 ? 1 : 0;
            diskFull += r == CDecodeConvert::kWriteDiskFull ? 1 : 0;
        }
    }
    if (diskFull == 0)
        return 4;
    fs::remove(disk + "/filler");
    for (const size_t end = i + 50; i < end; ++i) {
        const auto [video, audio] = HandFixtureFrame(writer, i);
        taken += (video == 0 ? 1 : 0) + (audio == 0 ? 1 : 0);
    }
    writer.Close();
    std::error_code error;
    fs::copy_file(disk + "/full.avi", result, error);
    std::ofstream(report) << taken << '\n';
    return error ? 5 : 0;
}

TEST(AviWriterDiskFullTest, FullDiskIsReportedAndTakenFramesAreKept)
{
    ScratchDirectory scratch;
    const std::string result = scratch / "result.avi";
    const std::string report = scratch / "report";
    Fixtures();
    { CAVIConver loadsTheModule; }
    const int status = RunOnSmallDisk(scratch / "disk", 4 << 20, [&](const std::string& disk) {
        return WriteUntilFull(disk, result, report);
    });
    if (status == kSmallDiskUnavailable)
        GTEST_SKIP() << "cannot mount a private tmpfs here (needs root)";
    ASSERT_EQ(status, 0);
    size_t taken = 0;
    std::ifstream(report) >> taken;
    const AviInspection file = InspectAvi(result);
    ASSERT_EQ(file.problem, "");
    EXPECT_EQ(file.chunks.size(), taken);
    EXPECT_EQ(file.legacyIndex.size(), taken);
}

}  // namespace
}  // namespace avitest
