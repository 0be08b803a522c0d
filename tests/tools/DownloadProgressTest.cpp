// pexa's reading of a download's 32-bit progress reports: the bytes counted
// past 2 GiB and 4 GiB with the recording's size, as the adapter's header
// tells a client to, and reports below 2 GiB taken as they are.
#include "DownloadProgress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;

int32_t Signed(uint64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

TEST(DownloadProgressTest, CountsPastTwoAndFourGiBAndEndsAtTheTotal) {
    struct Step {
        uint64_t position;  // the true count; -1 stands for the stall report
        bool complete;
    };
    const uint64_t size = 5 * kGiB + 4096;
    const std::vector<Step> steps = {
        {600, false},           {2 * kGiB + 116, false}, {4 * kGiB - 3, false},  // 0xFFFFFFFD as reported
        {4 * kGiB + 114, false}, {5 * kGiB, false},       {size, true},
    };
    DownloadProgress progress(size);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.position);
        DownloadProgress::OnProgress(7, static_cast<uint32_t>(size), Signed(step.position), &progress);
        const DownloadProgress::State state = progress.Snapshot();
        EXPECT_EQ(state.total, size);
        EXPECT_EQ(state.position, step.position);
        EXPECT_EQ(state.complete, step.complete);
        EXPECT_FALSE(state.stalled);
        EXPECT_FALSE(state.diskFull);
    }
    DownloadProgress::OnProgress(7, static_cast<uint32_t>(size), -1, &progress);
    EXPECT_TRUE(progress.Snapshot().stalled);
    EXPECT_EQ(progress.Snapshot().position, size) << "a stall report is no position";
}

TEST(DownloadProgressTest, TotalsAreTakenNearestToTheSize) {
    const struct {
        uint64_t size;
        uint32_t reported;
        uint64_t total;
    } cases[] = {
        {1000 * 1024, 1024000, 1024000},            // small: as reported
        {1000 * 1024, 1024500, 1024500},            // the library's exact total, near the size
        {0, 5000, 5000},                            // size unknown
        {4 * kGiB, 0, 4 * kGiB},                    // exactly 4 GiB
        {5 * kGiB, static_cast<uint32_t>(kGiB) + 7, 5 * kGiB + 7},
        {3 * kGiB, static_cast<uint32_t>(3 * kGiB) - 9, 3 * kGiB - 9},
        {4 * kGiB + 100, 0xFFFFFF00u, 4 * kGiB - 256},  // a little below a lap
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(ProgressUnwrap(c.size).Total(c.reported), c.total);
    }
}

TEST(DownloadProgressTest, PositionsBelowTwoGiBAreTakenAsTheyAre) {
    DownloadProgress progress(2 * kGiB - 1);
    for (int32_t position : {0, 1, 5000, 0x7FFFFFFF}) {
        DownloadProgress::OnProgress(3, 0x7FFFFFFF, position, &progress);
        EXPECT_EQ(progress.Snapshot().position, static_cast<uint64_t>(position));
        EXPECT_EQ(progress.Snapshot().total, 0x7FFFFFFFu);
    }
    EXPECT_TRUE(progress.Snapshot().complete);
    DownloadProgress::OnProgress(3, 0x7FFFFFFF, -2, &progress);
    EXPECT_TRUE(progress.Snapshot().diskFull);
}

}  // namespace
