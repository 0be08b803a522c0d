// A recording of a simulated device, found by the record search and
// downloaded or played back through the exports.
#include "media/StreamRecorder.h"
#include "platform/AviPeerTools.h"
#include "support/RecordSearchClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

using namespace testsupport;

namespace {

// Together with the frame rate this makes 100 frames. The device file appends the number to
// "08:00:0" as the last digit of the end time, so it must stay a single digit.
constexpr int kRecordingSeconds = 4;
constexpr int kFramesPerSecond = 25;

// Sets up a simulated device with one recording, logs in and looks the recording up, so that each
// test starts with a login and a record to download or play. The order matters: the device file
// must be written before it is loaded, and loaded before the login that uses its address and user.
class EndToEnd : public NetLibTest {
protected:
    void SetUp() override {
        NetLibTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        WriteDeviceFile();
        ASSERT_EQ(NETCTL_LoadDeviceFile(DevicePath().c_str()), 1);
        // These settings apply to every test that does not replace them, as the half-way download
        // does.
        NetDeliverySettings fast{};
        fast.pace = 0;
        fast.deliveryRate = 0;
        fast.chunkMin = 700;
        fast.chunkMax = 9000;
        ASSERT_EQ(NETCTL_SetDelivery(&fast), 1);
        LoginInfo info{};
        m_login = Pexa_LoginDevice("127.0.0.1", 8000, "viewer", "e2e-only", &info, 0);
        ASSERT_GT(m_login, 0);
        ASSERT_TRUE(FindRecording(m_recording));
    }
    // Logs out before the base fixture is torn down. It also runs after a fatal failure in SetUp,
    // when the login may still be 0.
    void TearDown() override {
        Pexa_Logout(m_login);
        NetLibTest::TearDown();
    }

    std::string DevicePath() { return m_dir.filePath("devices.json").toStdString(); }
    std::string Path(const char* name) { return m_dir.filePath(name).toStdString(); }

    void WriteDeviceFile() {
        const QString fixtures = QStringLiteral(PEXA_FIXTURE_DIR);
        // Both uses of %1 take the fixture folder and %2 the seconds, so the recording ends at
        // 08:00:04.
        const QString json = QString(R"({"devices": [{
            "address": "127.0.0.1", "port": 8000, "user": "viewer", "password": "e2e-only",
            "video": "%1/h264_704x576_25fps.h264", "audio": "%1/alaw_8000hz_mono.alaw",
            "channels": [{"recordings": [
                {"start": "2025-01-10 08:00:00", "end": "2025-01-10 08:00:0%2", "type": 1,
                 "fileName": "ch00_0800.rec"}]}]}]})")
                                 .arg(fixtures)
                                 .arg(kRecordingSeconds);
        QFile file(QString::fromStdString(DevicePath()));
        // The assertion leaves only this helper. QFile closes the file, and so flushes it, when
        // the helper returns, before SetUp loads it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json.toUtf8());
    }

    bool FindRecording(RecordFileInfo& recording) {
        std::vector<RecordFileInfo> files;
        // Exactly one hit is required, so that the record used by the tests cannot be an arbitrary
        // one of several.
        if (!SearchRecords(m_login, 0, 10, files) || files.size() != 1) return false;
        recording = files[0];
        return true;
    }

    // Runs a download to its end: the progress reaches the total.
    std::vector<PosCall> Download(const std::string& file) {
        // The stream reports into this local object, so the stream must be stopped before the
        // function returns.
        StreamRecorder recorder;
        const int32_t stream = Pexa_DownLoadByRecordFile(m_login, 0, &m_recording, file.c_str(),
                                                         &StreamRecorder::OnPos, &recorder);
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_GT(stream, 0);
        WaitUntil([&] {
            const auto positions = recorder.Positions();
            // Negative positions are error reports, which the cast would turn into huge numbers,
            // so they are ruled out first. The check on the total keeps a report of 0 of 0 from
            // passing as the end. A timeout is not reported here; the callers see it in the last
            // position.
            return !positions.empty() && positions.back().position >= 0 &&
                   static_cast<uint32_t>(positions.back().position) == positions.back().total &&
                   positions.back().total > 0;
        });
        EXPECT_TRUE(Pexa_StopDownLoad(stream, 0, 0));
        return recorder.Positions();
    }


    QTemporaryDir m_dir;
    int32_t m_login = 0;
    RecordFileInfo m_recording{};
};

// Starting from 0 also rejects negative reports such as the -2 of a full disk. Equal neighbours
// are allowed, but the last report must match its total.
void ExpectRisingToTotal(const std::vector<PosCall>& positions) {
    ASSERT_FALSE(positions.empty());
    int32_t last = 0;
    for (const PosCall& p : positions) {
        ASSERT_GE(p.position, last) << "progress never falls";
        ASSERT_LE(static_cast<uint32_t>(p.position), p.total);
        last = p.position;
    }
    EXPECT_EQ(static_cast<uint32_t>(positions.back().position), positions.back().total);
}

TEST_F(EndToEnd, DownloadIntoAvi) {
    AVITEST_REQUIRE_TOOL("ffprobe");
    const std::string file = Path("x.avi");
    ExpectRisingToTotal(Download(file));
    const auto streams = avitest::ProbeStreams(file);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].at("codec_name"), "h264");
    // Four seconds at 25 frames give 100 packets.
    EXPECT_EQ(streams[0].at("nb_read_packets"), std::to_string(kRecordingSeconds * kFramesPerSecond))
        << "every frame of the recording, the first I frame included";
    EXPECT_EQ(streams[1].at("codec_name"), "pcm_s16le");
    const avitest::ToolRun pcm = avitest::RunTool({"ffmpeg", "-v", "error", "-i", file, "-map", "0:a", "-f", "s16le", "-"});
    ASSERT_EQ(pcm.exitCode, 0) << pcm.err;
    // Each frame comes with 320 A-law bytes (8000 / 25), and each becomes a 16-bit sample: 100 *
    // 320 * 2 = 64000 bytes.
    EXPECT_EQ(pcm.out.size(), static_cast<size_t>(kRecordingSeconds * kFramesPerSecond * 320 * 2));
    // Decodes everything and discards the result. At this log level ffmpeg prints only errors, so
    // empty output means that none was found.
    const avitest::ToolRun decode = avitest::RunTool({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "");
}

TEST_F(EndToEnd, PlainFileIsTheFramesAsPlaybackDeliversThem) {
    // Plain file: every frame's header block and payload, in order.
    const std::string plain = Path("x.bin");
    ExpectRisingToTotal(Download(plain));
    ExpectRisingToTotal(Download(Path("x.AVI")));

    // Playback has no progress to wait for, so the stored file's size decides when enough has
    // arrived.
    StreamRecorder recorder;
    const int32_t playback = Pexa_PlaybackByRecordFile(m_login, 0, &m_recording, &StreamRecorder::OnPos,
                                                       &StreamRecorder::OnData, &recorder);
    ASSERT_GT(playback, 0);
    const QByteArray stored = [&] {
        QFile f(QString::fromStdString(plain));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    ASSERT_TRUE(WaitUntil([&] {
        size_t bytes = 0;
        for (const DataCall& call : recorder.Data()) bytes += call.bytes.size();
        // At least as many bytes, not exactly as many: surplus data ends the wait too and then
        // fails the comparison below.
        return bytes >= static_cast<size_t>(stored.size());
    }));
    EXPECT_TRUE(Pexa_StopPlayback(playback, 0, 0));
    // Joining the pieces makes the comparison independent of where delivery cut the data.
    QByteArray played;
    for (const DataCall& call : recorder.Data())
        played.append(reinterpret_cast<const char*>(call.bytes.data()), static_cast<qsizetype>(call.bytes.size()));
    EXPECT_TRUE(played == stored);
    EXPECT_TRUE(recorder.Positions().empty()) << "playback never reports positions";
    QFile capital(QString::fromStdString(Path("x.AVI")));
    ASSERT_TRUE(capital.open(QIODevice::ReadOnly));
    EXPECT_TRUE(capital.readAll() == stored) << "capitals take the plain writer";
}

// Slows the delivery down so that the stop falls within the recording, then checks that the file
// decodes without errors and holds some frames but not all 100.
TEST_F(EndToEnd, DownloadStoppedHalfWayLeavesAReadableAvi) {
    AVITEST_REQUIRE_TOOL("ffprobe");
    NetDeliverySettings slow{};
    slow.pace = 0;
    slow.deliveryRate = 200000;
    slow.chunkMin = 1000;
    slow.chunkMax = 4000;
    ASSERT_EQ(NETCTL_SetDelivery(&slow), 1);
    const std::string file = Path("half.avi");
    StreamRecorder recorder;
    const int32_t stream =
        Pexa_DownLoadByRecordFile(m_login, 0, &m_recording, file.c_str(), &StreamRecorder::OnPos, &recorder);
    ASSERT_GT(stream, 0);
    ASSERT_TRUE(WaitUntil([&] {
        const auto positions = recorder.Positions();
        // Past a third of the total is enough to have frames in the file. The signed comparison
        // keeps a negative report from counting as progress.
        return !positions.empty() && positions.back().position > static_cast<int32_t>(positions.back().total / 3);
    }));
    EXPECT_TRUE(Pexa_StopDownLoad(stream, 0, 0));
    const avitest::ToolRun decode = avitest::RunTool({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.err, "");
    const auto streams = avitest::ProbeStreams(file);
    ASSERT_FALSE(streams.empty());
    const int frames = std::stoi(streams[0].at("nb_read_packets"));
    EXPECT_GT(frames, 0);
    // Fewer than all frames proves that the stop really cut the download short.
    EXPECT_LT(frames, kRecordingSeconds * kFramesPerSecond);
}

// The target opens but takes no data. Waiting for two reports of -2 shows that they go on after
// the first, and the stop must still succeed in that state.
TEST_F(EndToEnd, DiskFullReportsGoOnAndStopReturns) {
    StreamRecorder recorder;
    const int32_t stream = Pexa_DownLoadByRecordFile(m_login, 0, &m_recording, "/dev/full",
                                                     &StreamRecorder::OnPos, &recorder);
    ASSERT_GT(stream, 0);
    ASSERT_TRUE(WaitUntil([&] {
        int diskFull = 0;
        for (const PosCall& p : recorder.Positions()) diskFull += p.position == -2;
        return diskFull >= 2;
    }));
    EXPECT_TRUE(Pexa_StopDownLoad(stream, 0, 0));
}

TEST_F(EndToEnd, UnopenableTargetsStopTheStream) {
    struct Case {
        std::string file;
        int32_t expected;
    };
    // The folder does not exist, so the file cannot be created and the call itself returns -1.
    const Case cases[] = {{Path("missing/x.bin"), -1}};
    for (const Case& c : cases) {
        // Emptied for each case, so that the single entry expected for 28 comes from this call and
        // not from the setup.
        NETCTL_JournalClear();
        EXPECT_EQ(Pexa_DownLoadByRecordFile(m_login, 0, &m_recording, c.file.c_str(), nullptr, nullptr), c.expected);
        EXPECT_EQ(NETCTL_JournalCountOf(28), 1);
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(c.file)));
        // Waits instead of checking once, as the simulated stream may end a little after the call
        // has returned.
        EXPECT_TRUE(WaitUntil([] { return NETCTL_SimulatedStreams() == 0; })) << "nothing left running";
    }
}

TEST_F(EndToEnd, LibrarySideDownloadWritesTheFile) {
    // A copy, so that the flag set here leaves the fixture's record as the search returned it.
    RecordFileInfo direct = m_recording;
    direct.directDownload = 1;
    StreamRecorder recorder;
    const std::string file = Path("lib.bin");
    const int32_t stream =
        Pexa_DownLoadByRecordFile(m_login, 0, &direct, file.c_str(), &StreamRecorder::OnPos, &recorder);
    ASSERT_GT(stream, 0);
    ASSERT_TRUE(WaitUntil([&] {
        const auto positions = recorder.Positions();
        return !positions.empty() && static_cast<uint32_t>(positions.back().position) == positions.back().total;
    }));
    EXPECT_TRUE(Pexa_StopDownLoad(stream, 0, 0));
    // The last total is compared with the file's size, so progress on this path is counted in
    // bytes of the file.
    EXPECT_EQ(QFileInfo(QString::fromStdString(file)).size(), static_cast<qint64>(recorder.Positions().back().total));
}

}  // namespace
