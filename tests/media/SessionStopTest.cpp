// Stops against the data path: a refused stop leaves the stream alone, a stop
// inside a callback keeps the rest of the chunk in the file, a frame's two
// data calls stay together; and positions past 2 GiB and 4 GiB.
#include "StreamRecorder.h"

#include "frame/CDeviceManager.h"
#include "media/CStreamSession.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace testsupport;

namespace {

class SessionStop : public NetLibTest {
protected:
    std::string Path(const char* name) { return m_dir.filePath(name).toStdString(); }
    static int64_t SizeOf(const std::string& path) { return QFile(QString::fromStdString(path)).size(); }
    QTemporaryDir m_dir;
};

// A frame of 116 bytes and one of 58 and 28: header blocks plus payloads.
std::vector<uint8_t> FourFrames() { return StreamBuilder().I(100).P(50).P(50).Audio(20).Bytes(); }
constexpr int64_t kFourFramesInFile = 116 + 58 + 58 + 28;

TEST_F(SessionStop, RefusedLiveStopLeavesAnotherStreamRunning) {
    // The live stop refuses a download's handle: the download goes on.
    NETCTL_ScriptResult(25, 61, 1);
    StreamRecorder recorder;
    RecordFileInfo info{};
    info.fileSizeKB = 1000;
    const std::string file = Path("on.bin");
    ASSERT_EQ(Pexa_DownLoadByRecordFile(5, 0, &info, file.c_str(), &StreamRecorder::OnPos, &recorder), 61);
    Deliver(61, StreamBuilder().I(100).Bytes());
    ASSERT_TRUE(recorder.WaitForPositions(1));
    EXPECT_FALSE(Pexa_StopRealPlay(61, 0, 0));
    Deliver(61, StreamBuilder().P(50).Bytes());
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    ASSERT_EQ(recorder.Positions().size(), 2u) << "the download still reports";
    EXPECT_EQ(recorder.Positions()[1].position, 116 + 58);
    EXPECT_TRUE(Pexa_StopDownLoad(61, 0, 0));
    EXPECT_EQ(SizeOf(file), 116 + 58) << "and still writes";
}

// Stops the download inside the report that reaches the total.
struct StopAtTotal {
    std::atomic<int> reports{0};
    std::atomic<int> afterStop{0};
    std::atomic<bool> stopped{false};
    static void OnPos(int32_t stream, uint32_t total, int32_t position, void* user) {
        auto* self = static_cast<StopAtTotal*>(user);
        ++self->reports;
        if (self->stopped.load()) ++self->afterStop;
        if (static_cast<uint32_t>(position) == total && !self->stopped.exchange(true))
            Pexa_StopDownLoad(stream, 0, 0);
    }
};

TEST_F(SessionStop, StopInsideTheReportThatReachesTheTotalKeepsTheChunk) {
    const std::vector<uint8_t> bytes = FourFrames();
    // The file as a stop after the whole chunk leaves it, and as the stop
    // inside the report that reaches the total (the chunk's first) does.
    auto download = [&](const std::string& file, bool stopInside) {
        NETCTL_ScriptResult(25, 62, 1);
        StopAtTotal client;
        client.stopped = !stopInside;
        RecordFileInfo info{};
        EXPECT_EQ(Pexa_DownLoadByRecordFile(5, 0, &info, file.c_str(), &StopAtTotal::OnPos, &client), 62);
        NETCTL_DeliverStreamPos(0, 62, static_cast<uint32_t>(bytes.size()), 0);
        Deliver(62, bytes);
        EXPECT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
        if (stopInside) {
            EXPECT_EQ(client.reports.load(), 1);
            EXPECT_EQ(client.afterStop.load(), 0) << "no report after the stop";
            EXPECT_FALSE(Pexa_StopDownLoad(62, 0, 0)) << "already stopped";
        } else {
            EXPECT_EQ(client.reports.load(), 4);
            EXPECT_TRUE(Pexa_StopDownLoad(62, 0, 0));
        }
        return ReadFile(file);
    };
    for (const char* extension : {".bin", ".avi"}) {
        SCOPED_TRACE(extension);
        const std::vector<uint8_t> whole = download(Path("whole") + extension, false);
        const std::vector<uint8_t> stopped = download(Path("stopped") + extension, true);
        EXPECT_FALSE(whole.empty());
        EXPECT_TRUE(stopped == whole) << "every frame of the chunk is in the file: " << stopped.size() << " bytes, "
                                      << whole.size() << " expected";
    }
    EXPECT_EQ(ReadFile(Path("whole.bin")).size(), static_cast<size_t>(kFourFramesInFile));
}

// Holds the header call of the first frame until the session is closed
// from another thread.
struct HoldFirstHeader {
    std::shared_ptr<CStreamSession> session;
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    std::vector<uint32_t> lengths;
    static void OnData(int32_t stream, int32_t, const uint8_t*, uint32_t length, void* user) {
        auto* self = static_cast<HoldFirstHeader*>(user);
        std::unique_lock<std::mutex> guard(self->lock);
        self->lengths.push_back(length);
        if (self->lengths.size() != 1) return;
        self->session = CDeviceManager::GetInstance()->Sessions().Peek(stream);
        self->holding = true;
        self->changed.notify_all();
        guard.unlock();
        WaitUntil([&] { return self->session && self->session->IsClosed(); });
    }
};

TEST_F(SessionStop, AStopFromAnotherThreadDoesNotSplitAFramesTwoCalls) {
    NETCTL_ScriptResult(24, 63, 1);
    HoldFirstHeader client;
    RecordFileInfo file{};
    ASSERT_EQ(Pexa_PlaybackByRecordFile(5, 0, &file, nullptr, &HoldFirstHeader::OnData, &client), 63);
    Deliver(63, FourFrames());
    std::shared_ptr<CStreamSession> session;
    {
        std::unique_lock<std::mutex> lock(client.lock);
        ASSERT_TRUE(client.changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return client.holding; }));
        session = client.session;
    }
    ASSERT_TRUE(session);
    std::thread closer([&] { session->Close(); });
    closer.join();
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    std::lock_guard<std::mutex> guard(client.lock);
    EXPECT_EQ(client.lengths, (std::vector<uint32_t>{16, 100})) << "the header and its payload, nothing after";
    client.session.reset();
    Pexa_StopPlayback(63, 0, 0);
}

// A chunk that arrives while a stop runs inside a callback of the same
// stream does not wait for the gate (the library's stop waits for it): it is
// parked, and the delivery inside writes it before it closes the file.
struct StopWithAChunkArriving {
    std::shared_ptr<CStreamSession> session;
    std::vector<uint8_t> second;
    std::atomic<bool> secondReturned{false};
    std::atomic<int> reports{0};
    std::thread other;
    static void OnPos(int32_t, uint32_t, int32_t, void* user) {
        auto* self = static_cast<StopWithAChunkArriving*>(user);
        if (++self->reports != 1) return;
        self->other = std::thread([self] {
            self->session->InputData(65, 2, self->second.data(), static_cast<uint32_t>(self->second.size()));
            self->secondReturned = true;
        });
        CStreamSession::StopInProgress stopping(self->session);
        EXPECT_TRUE(WaitUntil([self] { return self->secondReturned.load(); })) << "the second delivery did not wait";
        self->session->End();
    }
};

TEST_F(SessionStop, AChunkArrivingDuringAStopInsideACallbackReachesTheFile) {
    const std::string file = Path("parked.bin");
    StopWithAChunkArriving client;
    client.session = std::make_shared<CStreamSession>(65);
    ASSERT_EQ(client.session->AttachWriter(file.c_str()), 0);
    client.session->SetCallbacks(nullptr, &StopWithAChunkArriving::OnPos, &client);
    client.session->SetKnownTotal(100000);
    client.second = StreamBuilder().P(40).Audio(10).Bytes();
    const std::vector<uint8_t> first = FourFrames();
    client.session->InputData(65, 2, first.data(), static_cast<uint32_t>(first.size()));
    client.other.join();
    EXPECT_EQ(client.reports.load(), 1) << "no report after the stop";
    EXPECT_TRUE(client.session->IsClosed());
    EXPECT_EQ(SizeOf(file), kFourFramesInFile + 48 + 18) << "both chunks, whole, and the file closed";
    client.session.reset();
}

// Positions past 2^31 and 2^32 of a download of 5 GiB, without the bytes:
// chunks without data count for the position only.
TEST_F(SessionStop, PositionsPastTwoAndFourGiB) {
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    NETCTL_ScriptResult(25, 64, 1);
    StreamRecorder recorder;
    RecordFileInfo info{};
    info.fileSizeKB = static_cast<int32_t>(5 * kGiB / 1024);
    const std::string file = Path("big.bin");
    ASSERT_EQ(Pexa_DownLoadByRecordFile(5, 0, &info, file.c_str(), &StreamRecorder::OnPos, &recorder), 64);
    auto manager = CDeviceManager::GetInstance();
    const std::vector<uint8_t> frame = StreamBuilder().I(100).Bytes();  // 116 bytes
    auto skip = [&](uint64_t bytes) {
        for (; bytes > 0; bytes -= std::min<uint64_t>(bytes, 2 * kGiB))
            manager->DeliverStreamData(64, 2, nullptr, static_cast<uint32_t>(std::min<uint64_t>(bytes, 2 * kGiB)));
    };
    auto frameAt = [&] {
        Deliver(64, frame);
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    };
    skip(2 * kGiB);
    frameAt();                                      // 2^31 + 116
    skip(2 * kGiB - 2 * 116 - 2);
    frameAt();                                      // 2^32 - 2: reads as -2
    frameAt();                                      // 2^32 + 114
    NETCTL_DeliverStreamPos(0, 64, static_cast<uint32_t>(5 * kGiB), 0);  // the library's 32 bits of 5 GiB
    skip(4 * kGiB);
    frameAt();                                      // capped at 5 GiB
    const auto positions = recorder.Positions();
    ASSERT_EQ(positions.size(), 4u);
    const uint32_t totalLow = static_cast<uint32_t>(5 * kGiB);
    const int32_t expected[] = {static_cast<int32_t>(0x80000074u), static_cast<int32_t>(0xFFFFFFFDu), 114,
                                static_cast<int32_t>(totalLow)};
    for (size_t i = 0; i < positions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(positions[i].total, totalLow) << "the low 32 bits of 5 GiB";
        EXPECT_EQ(positions[i].position, expected[i]);
    }
    EXPECT_TRUE(Pexa_StopDownLoad(64, 0, 0));
    EXPECT_EQ(SizeOf(file), 4 * 116) << "only the frames were written";
}

// The same with real frames, 4.5 GiB of them (one 4 MiB chunk, delivered
// again and again), into the null device: every report unwraps, by the
// client header's rule, to the bytes received so far.
TEST_F(SessionStop, DownloadOfFourAndAHalfGiBReportsUnwrap) {
#ifdef _WIN32
    const char* const nullDevice = "\\\\.\\NUL";  // the device form: a bare "NUL" is refused
#else
    const char* const nullDevice = "/dev/null";
    if (!QFileInfo(QStringLiteral("/dev/null")).isWritable()) GTEST_SKIP() << "no /dev/null";
#endif
    constexpr uint64_t kLap = uint64_t{1} << 32;
    StreamBuilder builder;
    for (int i = 0; i < 16; ++i) builder.I((1 << 18) - 16);
    const std::vector<uint8_t> chunk = builder.Bytes();  // 4 MiB
    constexpr int kChunks = 1152;                        // 4.5 GiB
    const uint64_t size = uint64_t{chunk.size()} * kChunks;
    NETCTL_ScriptResult(25, 66, 1);
    std::vector<PosCall> reports;
    reports.reserve(16 * kChunks);
    RecordFileInfo info{};
    info.fileSizeKB = static_cast<int32_t>(size / 1024);
    ASSERT_EQ(Pexa_DownLoadByRecordFile(5, 0, &info, nullDevice,
                                        [](int32_t stream, uint32_t total, int32_t position, void* user) {
                                            static_cast<std::vector<PosCall>*>(user)->push_back({stream, total, position});
                                        },
                                        &reports),
              66);
    auto manager = CDeviceManager::GetInstance();
    for (int i = 0; i < kChunks; ++i) manager->DeliverStreamData(66, 2, chunk.data(), static_cast<uint32_t>(chunk.size()));
    EXPECT_TRUE(Pexa_StopDownLoad(66, 0, 0));
    ASSERT_EQ(reports.size(), size_t{16} * kChunks);
    uint64_t unwrapped = 0;
    for (size_t i = 0; i < reports.size(); ++i) {
        const auto low = static_cast<uint32_t>(reports[i].position);
        ASSERT_NE(reports[i].position, -1) << i;
        ASSERT_NE(reports[i].position, -2) << i;
        ASSERT_EQ(reports[i].total, static_cast<uint32_t>(size));
        uint64_t position = (unwrapped & ~(kLap - 1)) | low;
        if (position < unwrapped) position += kLap;
        unwrapped = position;
        ASSERT_EQ(unwrapped, uint64_t{chunk.size()} * (i / 16 + 1)) << i;
    }
    EXPECT_EQ(unwrapped, size);
}

}  // namespace
