// A network library that issues a stopped stream's handle to the next start
// (the simulated one with handle reuse on): the new stream's data goes to the
// new stream from its first chunk, and none of it to the stopped one.
#include "StreamRecorder.h"

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <atomic>
#include <cstring>
#include <functional>
#include <fstream>
#include <thread>

using namespace testsupport;

namespace {

// A live client that counts its data calls once the library has accepted
// its stop.
struct StoppedLive {
    std::atomic<bool> accepted{false};
    std::atomic<int> calls{0};
    std::atomic<int> afterAccepted{0};
    static void OnData(int32_t, int32_t, const uint8_t*, uint32_t, void* user) {
        auto* self = static_cast<StoppedLive*>(user);
        ++self->calls;
        if (self->accepted.load()) ++self->afterAccepted;
    }
};

// The live stop writes its debug line after the library's stop has returned
// and before the session goes: the one moment at which a library that
// reuses handles may already have issued the handle again. The handler runs
// `atThatMoment` there, once.
std::function<void()> g_atThatMoment;
QtMessageHandler g_previousHandler = nullptr;

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("DisconnectChannel:")) && g_atThatMoment) {
        std::function<void()> run;
        run.swap(g_atThatMoment);
        run();
    }
    if (g_previousHandler != nullptr) g_previousHandler(type, context, message);
}

constexpr int kRounds = 8;

class ReissuedHandle : public NetLibTest {
protected:
    void SetUp() override {
        NetLibTest::SetUp();
        const std::string fixtures = PEXA_FIXTURE_DIR;
        const std::string path = m_dir.filePath("devices.json").toStdString();
        std::ofstream(path) << R"({"reuseHandles": true, "delivery": {"pace": 0, "chunkMin": 65536, "chunkMax": 65536},
            "devices": [{"address": "127.0.0.1", "port": 8000, "user": "u", "password": "p",
              "video": ")" << fixtures << R"(/h264_704x576_25fps.h264", "audio": ")" << fixtures
                            << R"(/alaw_8000hz_mono.alaw",
              "channels": [{"recordings": [
                {"start": "2025-01-10 08:00:00", "end": "2025-01-10 08:00:04", "fileName": "a.rec"}]}]}]})";
        ASSERT_EQ(NETCTL_LoadDeviceFile(path.c_str()), 1);
        LoginInfo info{};
        m_login = Pexa_LoginDevice("127.0.0.1", 8000, "u", "p", &info, 0);
        ASSERT_GT(m_login, 0);
        m_file.channel = 0;
        std::memcpy(m_file.fileName, "a.rec", 5);
    }

    // Waits until the download's stream has delivered everything, stops it
    // and returns its file.
    std::vector<uint8_t> FinishDownload(int32_t stream, const std::string& path) {
        EXPECT_TRUE(WaitUntil([&] {
            NetStreamState state{};
            return NETCTL_StreamState(stream, &state) == 1 && state.ended != 0;
        }));
        EXPECT_TRUE(Pexa_StopDownLoad(stream, 0, 0));
        return ReadFile(path);
    }

    std::string Path(const char* name) { return m_dir.filePath(name).toStdString(); }

    QTemporaryDir m_dir;
    int32_t m_login = 0;
    RecordFileInfo m_file{};
};

// Between the library's acceptance of a live stop and the removal of its
// session, a download starts on another thread and gets the same handle. Its
// file holds the whole recording, as a download that meets no stop does, and
// none of its data reaches the stopped live client.
TEST_F(ReissuedHandle, ADownloadThatGetsAStoppedStreamsHandleKeepsItsFirstChunks) {
    const std::string referencePath = Path("reference.bin");
    const int32_t reference =
        Pexa_DownLoadByRecordFile(m_login, 0, &m_file, referencePath.c_str(), nullptr, nullptr);
    ASSERT_GT(reference, 0);
    const std::vector<uint8_t> expected = FinishDownload(reference, referencePath);
    ASSERT_FALSE(expected.empty());

    // The new stream's first chunk may come before or after its start has
    // filed its session; the rounds meet both orders.
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        StoppedLive live;
        const int32_t stopped = Pexa_StartRealPlay(m_login, 0, 0, 0, &StoppedLive::OnData, &live);
        ASSERT_EQ(stopped, reference) << "the lowest free handle";
        ASSERT_TRUE(WaitUntil([&] { return live.calls.load() > 0; }));

        const std::string path = Path(("reissued" + std::to_string(round) + ".bin").c_str());
        std::atomic<int32_t> started{0};
        g_atThatMoment = [&] {
            live.accepted = true;
            std::thread starter([&] {
                started = Pexa_DownLoadByRecordFile(m_login, 0, &m_file, path.c_str(), nullptr, nullptr);
            });
            starter.join();
        };
        g_previousHandler = qInstallMessageHandler(&OnQtMessage);
        EXPECT_TRUE(Pexa_StopRealPlay(stopped, 0, 0));
        qInstallMessageHandler(g_previousHandler);
        ASSERT_TRUE(live.accepted.load()) << "the stop wrote no debug line";
        ASSERT_EQ(started.load(), stopped) << "the handle was issued again";

        const std::vector<uint8_t> file = FinishDownload(started, path);
        EXPECT_EQ(file.size(), expected.size());
        EXPECT_TRUE(file == expected) << "the new download's file misses data";
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
        EXPECT_EQ(live.afterAccepted.load(), 0) << "the new stream's data reached the stopped client";
    }
}

}  // namespace
