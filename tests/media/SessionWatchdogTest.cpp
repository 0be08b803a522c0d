#include "StreamRecorder.h"

#include "media/SessionClock.h"

#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace testsupport;

namespace {

std::atomic<uint32_t> g_now{1000000};
std::atomic<uint32_t> g_clockReads{0};

uint32_t FakeNow() {
    ++g_clockReads;
    return g_now.load();
}

// Waits until the clock has been read `reads` more times (the watchdog reads
// it once per pass).
bool WaitForClockReads(uint32_t reads) {
    const uint32_t target = g_clockReads.load() + reads;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (g_clockReads.load() < target) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class SessionWatchdog : public NetLibTest {
protected:
    void SetUp() override {
        NetLibTest::SetUp();
        sessionclock::Install(&FakeNow);
    }
    void TearDown() override {
        NetLibTest::TearDown();
        sessionclock::Install(nullptr);
    }
    QTemporaryDir m_dir;
};

int Stalls(const std::vector<PosCall>& positions) {
    int stalls = 0;
    for (const PosCall& p : positions) stalls += p.position == -1;
    return stalls;
}

TEST_F(SessionWatchdog, ReportsEachStallOnceAndPositionsCountOn) {
    NETCTL_ScriptResult(25, 61, 1);
    StreamRecorder recorder;
    RecordFileInfo info{};
    info.fileSizeKB = 1000;
    const std::string file = m_dir.filePath("w.bin").toStdString();
    ASSERT_EQ(Pexa_DownLoadByRecordFile(5, 0, &info, file.c_str(), &StreamRecorder::OnPos, &recorder), 61);
    ASSERT_TRUE(WaitForClockReads(1));  // the watchdog's first pass sets its check point

    g_now += 20;  // silence of 20 s: a check, but no stall yet
    ASSERT_TRUE(WaitForClockReads(2));
    EXPECT_TRUE(recorder.Positions().empty());

    g_now += 16;  // 36 s without data since the writer was attached
    ASSERT_TRUE(recorder.WaitForPositions(1));
    EXPECT_EQ(recorder.Positions()[0].position, -1);
    EXPECT_EQ(recorder.Positions()[0].total, 1024000u);

    g_now += 16;  // still silent: no second report for the same stall
    ASSERT_TRUE(WaitForClockReads(3));
    EXPECT_EQ(Stalls(recorder.Positions()), 1);

    Deliver(61, StreamBuilder().I(84).Bytes());  // 100 bytes
    ASSERT_TRUE(recorder.WaitForPositions(2));
    EXPECT_EQ(recorder.Positions()[1].position, 100) << "the mark did not overwrite the position";

    g_now += 31;
    ASSERT_TRUE(WaitForClockReads(2));
    g_now += 16;
    ASSERT_TRUE(recorder.WaitForPositions(3));
    EXPECT_EQ(Stalls(recorder.Positions()), 2) << "a new stall after new data";

    EXPECT_TRUE(Pexa_StopDownLoad(61, 0, 0));
    const size_t reports = recorder.Positions().size();
    g_now += 100;
    Deliver(61, StreamBuilder().I(84).Bytes());
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_EQ(recorder.Positions().size(), reports) << "nothing after the stop";
}

// A stop from inside the watchdog's own report returns, and the watchdog is
// cleaned up once its routine has returned.
struct StopInsideStall {
    std::atomic<int> reports{0};
    Counter stopped;
    static void OnPos(int32_t stream, uint32_t, int32_t position, void* user) {
        auto* self = static_cast<StopInsideStall*>(user);
        ++self->reports;
        if (position == -1) {
            Pexa_StopDownLoad(stream, 0, 0);
            self->stopped.Add();
        }
    }
};

TEST_F(SessionWatchdog, StopFromInsideTheStallReport) {
    NETCTL_ScriptResult(25, 62, 1);
    StopInsideStall client;
    RecordFileInfo info{};
    const std::string file = m_dir.filePath("s.bin").toStdString();
    ASSERT_EQ(Pexa_DownLoadByRecordFile(5, 0, &info, file.c_str(), &StopInsideStall::OnPos, &client), 62);
    ASSERT_TRUE(WaitForClockReads(1));
    g_now += 40;
    ASSERT_TRUE(WaitForClockReads(1));
    g_now += 16;
    ASSERT_TRUE(client.stopped.WaitFor(1));
    EXPECT_EQ(client.reports.load(), 1);
}

}  // namespace
