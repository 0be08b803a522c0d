/*
 * Follows stream data through a session, from the chunks the network library delivers to the
 * client's callbacks and the download file. Playback and live view pass each I, P or audio frame
 * on as a header call and a payload call, whereas downloads write frames to the file and report
 * positions. The later tests cover how a session ends: by a stop, by a shutdown, by reuse of its
 * handle, or by a stop made while a callback is running. The recorders are handed over as raw user
 * pointers, so each must outlive the deliveries to its stream.
 */
#include "StreamRecorder.h"

#include "frame/CDeviceManager.h"
#include "media/CStreamSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace testsupport;

namespace {

class SessionDataPath : public NetLibTest {
protected:
    // Starts a streamed download under `handle` into `file`, total `total`.
    int32_t StartDownload(int32_t handle, const std::string& file, StreamRecorder& recorder, uint32_t total) {
        // Ordinal 25 answers the start of a download, so its scripted result becomes the stream's
        // handle.
        NETCTL_ScriptResult(25, handle, 1);
        RecordFileInfo info{};
        info.fileSizeKB = 0;
        const int32_t stream =
            Pexa_DownLoadByRecordFile(5, 0, &info, file.c_str(), &StreamRecorder::OnPos, &recorder);
        // The total has to arrive before any data, because later reports carry it and are capped
        // by it. This delivery causes no report of its own, so the tests count positions from the
        // first frame.
        if (stream > 0) NETCTL_DeliverStreamPos(0, stream, total, 0);
        NETCTL_WaitIdle(kWaitMs);
        return stream;
    }
    std::string Path(const char* name) { return m_dir.filePath(name).toStdString(); }
    // Each test gets a fresh folder, which is removed together with the fixture.
    QTemporaryDir m_dir;
};

TEST_F(SessionDataPath, ThreeFramesGiveSixCallsInOrder) {
    NETCTL_ScriptResult(24, 51, 1);
    StreamRecorder recorder;
    RecordFileInfo file{};
    ASSERT_EQ(Pexa_PlaybackByRecordFile(5, 0, &file, &StreamRecorder::OnPos, &StreamRecorder::OnData, &recorder), 51);
    StreamBuilder stream;
    // With their headers the frames take 16 + 300, 8 + 40 and 8 + 320 bytes, so they start at
    // offsets 0, 316 and 364 of the stream.
    stream.I(300, 0xA1).P(40, 0xA2).Audio(320, 0xA3);
    // The 7 is the data type, which must come out unchanged in every header call.
    Deliver(51, stream.Bytes(), 7);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    const auto calls = recorder.Data();
    ASSERT_EQ(calls.size(), 6u);
    const struct {
        size_t headerLength;
        uint8_t code;
        size_t payload;
        uint8_t fill;
    } expected[] = {{16, 0xFD, 300, 0xA1}, {8, 0xFC, 40, 0xA2}, {8, 0xF0, 320, 0xA3}};
    size_t offset = 0;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DataCall& header = calls[2 * i];
        const DataCall& payload = calls[2 * i + 1];
        EXPECT_EQ(header.stream, 51);
        EXPECT_EQ(header.dataType, 7);
        ASSERT_EQ(header.bytes.size(), expected[i].headerLength);
        // Byte 3 is compared with the code the client expects, and is therefore left out of the
        // comparison with the stream below.
        EXPECT_EQ(header.bytes[3], expected[i].code);
        // Every other header byte is the stream's own.
        for (size_t b = 0; b < header.bytes.size(); ++b) {
            if (b != 3) {
                EXPECT_EQ(header.bytes[b], stream.Bytes()[offset + b]) << b;
            }
        }
        EXPECT_EQ(payload.bytes, std::vector<uint8_t>(expected[i].payload, expected[i].fill));
        offset += expected[i].headerLength + expected[i].payload;
    }
    EXPECT_TRUE(recorder.Positions().empty()) << "playback never reports positions";
    EXPECT_TRUE(Pexa_StopPlayback(51, 0, 0));
}

TEST_F(SessionDataPath, OtherKindsAndTypesAreSkipped) {
    NETCTL_ScriptResult(15, 52, 1);
    StreamRecorder recorder;
    ASSERT_EQ(Pexa_StartRealPlay(5, 1, 0, 0, &StreamRecorder::OnData, &recorder), 52);
    // Both frames are well formed but of kinds the client is not given, so neither a header nor a
    // payload call may come.
    Deliver(52, StreamBuilder().B(50).Info(20).Bytes());
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_TRUE(recorder.Data().empty());
    EXPECT_TRUE(Pexa_StopRealPlay(52, 0, 0));
}

TEST_F(SessionDataPath, PositionsClimbToTheTotal) {
    StreamRecorder recorder;
    const int32_t stream = StartDownload(53, Path("a.bin"), recorder, 1000);
    ASSERT_EQ(stream, 53);
    // Two chunks of 600 bytes; the first holds two whole frames.
    StreamBuilder frames;
    frames.I(284).P(292);  // 300 + 300 bytes
    std::vector<uint8_t> first = frames.Bytes();
    StreamBuilder more;
    more.P(592);  // 600 bytes
    Deliver(stream, first);
    Deliver(stream, more.Bytes());
    ASSERT_TRUE(recorder.WaitForPositions(3));
    const auto positions = recorder.Positions();
    ASSERT_EQ(positions.size(), 3u);
    // The first chunk's 600 bytes are counted before its frames are handled, so both of its frames
    // report 600 rather than 300 and then 600.
    EXPECT_EQ(positions[0].position, 600);
    EXPECT_EQ(positions[1].position, 600);
    // The count is 1200 by now, but a reported position never exceeds the total of 1000.
    EXPECT_EQ(positions[2].position, 1000);
    for (const PosCall& p : positions) EXPECT_EQ(p.total, 1000u);
    EXPECT_TRUE(recorder.Data().empty());
    EXPECT_TRUE(Pexa_StopDownLoad(stream, 0, 0));

    QFile file(QString::fromStdString(Path("a.bin")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The cap applies to the report only; all 1200 bytes are in the file.
    ASSERT_EQ(bytes.size(), 1200);
    EXPECT_EQ(static_cast<uint8_t>(bytes[3]), 0xFD);
    // The second frame starts at byte 300, right after the 16 + 284 bytes of the first.
    EXPECT_EQ(static_cast<uint8_t>(bytes[300 + 3]), 0xFC);
}

TEST_F(SessionDataPath, DiskFullIsReportedBeforeThePosition) {
    StreamRecorder recorder;
    const int32_t stream = StartDownload(54, "/dev/full", recorder, 100000);
    ASSERT_EQ(stream, 54);
    // A frame this large meets the full disk while it is being written, unlike the small frames of
    // the next test, which fail only at the stop.
    Deliver(stream, StreamBuilder().I(20000).Bytes());
    ASSERT_TRUE(recorder.WaitForPositions(2));
    const auto positions = recorder.Positions();
    EXPECT_EQ(positions[0].position, -2);
    // The position counts bytes received, not bytes stored: 16 + 20000, although the write failed.
    EXPECT_EQ(positions[1].position, 20016);
    Deliver(stream, StreamBuilder().P(20000).Bytes());
    ASSERT_TRUE(recorder.WaitForPositions(4)) << "the download goes on";
    EXPECT_TRUE(Pexa_StopDownLoad(stream, 0, 0));
}

// Frames of a few bytes wait in the plain writer's buffer until the stop;
// a file that does not take them then is reported (-2) before the stop (or
// the shutdown) returns, on the stopping thread, and nothing after it.
TEST_F(SessionDataPath, AFullDiskAtTheStopIsReportedBeforeItReturns) {
    if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "Pexa_UnInitSDK" : "Pexa_StopDownLoad");
        StreamRecorder recorder;
        const int32_t stream = StartDownload(58, "/dev/full", recorder, 100000);
        ASSERT_EQ(stream, 58);
        Deliver(stream, StreamBuilder().I(100).P(50).Bytes());
        ASSERT_TRUE(recorder.WaitForPositions(2));
        for (const PosCall& p : recorder.Positions()) EXPECT_GE(p.position, 0) << "taken, into the buffer";
        if (shutdown)
            Pexa_UnInitSDK();
        else
            EXPECT_TRUE(Pexa_StopDownLoad(stream, 0, 0));
        // Read without waiting, since the -2 must have been reported by the time the stop or
        // shutdown returned.
        const auto positions = recorder.Positions();
        ASSERT_EQ(positions.size(), 3u);
        EXPECT_EQ(positions[2].position, -2);
        EXPECT_EQ(positions[2].total, 100000u);
        if (shutdown) {
            // Brings the adapter back up after the shutdown round, so the test ends with it
            // initialised as it began.
            ASSERT_TRUE(Pexa_InitSDK(kAdapterId));
        }
    }
}

TEST_F(SessionDataPath, WriterChosenByLowerCaseAvi) {
    StreamRecorder recorder;
    // The upper-case ending must not select the AVI writer. The 116 bytes checked below are the 16
    // of the header and the 100 of the payload, with no container around them.
    const int32_t stream = StartDownload(55, Path("x.AVI"), recorder, 100000);
    ASSERT_EQ(stream, 55);
    Deliver(stream, StreamBuilder().I(100).Bytes());
    ASSERT_TRUE(recorder.WaitForPositions(1));
    EXPECT_TRUE(Pexa_StopDownLoad(stream, 0, 0));
    QFile file(QString::fromStdString(Path("x.AVI")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 116) << "the plain writer: header and payload only";
}

TEST_F(SessionDataPath, RefilingAHandleEndsTheOldSession) {
    StreamRecorder first, second;
    ASSERT_EQ(StartDownload(56, Path("first.bin"), first, 100000), 56);
    Deliver(56, StreamBuilder().I(100).Bytes());
    ASSERT_TRUE(first.WaitForPositions(1));
    // The library issues handle 56 again although the first download was never stopped. Filing the
    // new session must end the old one and close its file, so the 116 bytes can be read back at
    // once.
    ASSERT_EQ(StartDownload(56, Path("second.bin"), second, 100000), 56);
    QFile file(QString::fromStdString(Path("first.bin")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 116) << "closed, so everything is on disk";
    Deliver(56, StreamBuilder().I(100).Bytes());
    ASSERT_TRUE(second.WaitForPositions(1));
    // The second delivery went to the new client alone.
    EXPECT_EQ(first.Positions().size(), 1u);
    EXPECT_TRUE(Pexa_StopDownLoad(56, 0, 0));
}

TEST_F(SessionDataPath, UnInitClosesOpenDownloads) {
    StreamRecorder recorder;
    ASSERT_EQ(StartDownload(57, Path("left.bin"), recorder, 100000), 57);
    Deliver(57, StreamBuilder().I(100).P(50).Bytes());
    ASSERT_TRUE(recorder.WaitForPositions(2));
    // No stop is made before this, so the shutdown itself has to flush and close the file: 16 +
    // 100 and 8 + 50 bytes.
    Pexa_UnInitSDK();
    QFile file(QString::fromStdString(Path("left.bin")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 116 + 58);
}

// A stop from inside a client callback neither deadlocks nor lets another
// callback of that stream start.
struct SelfStopping {
    std::atomic<int> calls{0};
    static void OnData(int32_t stream, int32_t, const uint8_t*, uint32_t, void* user) {
        auto* self = static_cast<SelfStopping*>(user);
        // Only the first call stops the stream, so a call that wrongly followed would be counted
        // without causing another stop.
        if (++self->calls == 1) Pexa_StopRealPlay(stream, 0, 0);
    }
};

TEST_F(SessionDataPath, StopFromInsideTheDataCallback) {
    NETCTL_ScriptResult(15, 58, 1);
    SelfStopping client;
    ASSERT_EQ(Pexa_StartRealPlay(5, 1, 0, 0, &SelfStopping::OnData, &client), 58);
    Deliver(58, StreamBuilder().I(10).P(10).P(10).Bytes());
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    // Three frames would make six calls. The stop comes during the first header call, so even that
    // frame's payload is held back.
    EXPECT_EQ(client.calls.load(), 1);
}

// A stop made from another thread while a chunk is being handled waits for
// that delivery: the chunk's frames all reach the file, and no report comes
// after the stop has returned.
struct HoldFirstReport {
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    std::atomic<int> reports{0};
    static void OnPos(int32_t, uint32_t, int32_t, void* user) {
        auto* self = static_cast<HoldFirstReport*>(user);
        // Only the first report blocks; the later ones are just counted, so the delivery can run
        // to its end.
        if (++self->reports != 1) return;
        {
            // The lock is released before the wait below; otherwise the test thread could not wake
            // up to make the stop that this wait depends on.
            std::lock_guard<std::mutex> guard(self->lock);
            self->holding = true;
            self->changed.notify_all();
        }
        // Until the library's stop waits for this delivery.
        WaitUntil([] { return NETCTL_WaitingCalls() > 0; });
    }
};

TEST_F(SessionDataPath, StopDuringAChunkKeepsItsFramesInTheFile) {
    NETCTL_ScriptResult(25, 59, 1);
    HoldFirstReport client;
    RecordFileInfo info{};
    const std::string file = Path("held.bin");
    ASSERT_EQ(Pexa_DownLoadByRecordFile(5, 0, &info, file.c_str(), &HoldFirstReport::OnPos, &client), 59);
    NETCTL_DeliverStreamPos(0, 59, 100000, 0);
    Deliver(59, StreamBuilder().I(100).P(50).P(50).Audio(20).Bytes());
    {
        std::unique_lock<std::mutex> lock(client.lock);
        // The predicate covers a first report that came before this wait began, whose notification
        // would otherwise be missed.
        ASSERT_TRUE(client.changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return client.holding; }));
    }
    // Called while the first report still holds the delivery, so the two threads depend on each
    // other: the stop waits for the delivery, and the waiting stop is what releases the callback.
    EXPECT_TRUE(Pexa_StopDownLoad(59, 0, 0));
    const int reports = client.reports.load();
    // One report for each of the four frames, read right after the stop without any further wait.
    EXPECT_EQ(reports, 4) << "the delivery in progress went on while the stop waited for it";
    QFile stored(QString::fromStdString(file));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // Header and payload of each frame: 16 + 100, 8 + 50 twice and 8 + 20, together 260 bytes.
    EXPECT_EQ(stored.size(), 116 + 58 + 58 + 28);
    Deliver(59, StreamBuilder().I(100).Bytes());
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_EQ(client.reports.load(), reports) << "no report after the stop";
}

}  // namespace
