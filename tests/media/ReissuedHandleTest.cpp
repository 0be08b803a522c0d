// A network library that issues a stopped stream's handle to the next start
// (the simulated one with handle reuse on): the new stream's data goes to the
// new stream from its first chunk, and none of it to the stopped one.
#include "StreamRecorder.h"

#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

using namespace testsupport;

namespace {

// A playback client whose first data call stays inside until released, so
// that a stop from another thread waits for it in the library.
struct HeldPlayback {
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
    std::atomic<int> calls{0};
    std::atomic<bool> stopReturned{false};
    std::atomic<int> afterStop{0};

    static void OnData(int32_t, int32_t, const uint8_t*, uint32_t, void* user) {
        auto* self = static_cast<HeldPlayback*>(user);
        if (self->stopReturned.load()) ++self->afterStop;
        if (++self->calls != 1) return;
        std::unique_lock<std::mutex> guard(self->lock);
        self->inside = true;
        self->changed.notify_all();
        self->changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [self] { return self->released; });
    }
    bool WaitInside() {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [this] { return inside; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
};

class ReissuedHandle : public NetLibTest {
protected:
    void SetUp() override {
        NetLibTest::SetUp();
        const std::string fixtures = PEXA_FIXTURE_DIR;
        const std::string path = m_dir.filePath("devices.json").toStdString();
        std::ofstream(path) << R"({"reuseHandles": true, "delivery": {"pace": 0},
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

// The stop of a playback waits in the library for the delivery held in its
// client's callback; meanwhile a download starts and gets the same handle.
// Its file holds the whole recording, as a download that meets no stop does.
TEST_F(ReissuedHandle, ADownloadStartedDuringAStopOfTheSameHandleKeepsItsFirstChunks) {
    const std::string referencePath = Path("reference.bin");
    const int32_t reference =
        Pexa_DownLoadByRecordFile(m_login, 0, &m_file, referencePath.c_str(), nullptr, nullptr);
    ASSERT_GT(reference, 0);
    const std::vector<uint8_t> expected = FinishDownload(reference, referencePath);
    ASSERT_FALSE(expected.empty());

    HeldPlayback playback;
    const int32_t stopped = Pexa_PlaybackByRecordFile(m_login, 0, &m_file, nullptr, &HeldPlayback::OnData, &playback);
    ASSERT_EQ(stopped, reference) << "the lowest free handle";
    ASSERT_TRUE(playback.WaitInside());
    std::thread stopper([&] {
        EXPECT_TRUE(Pexa_StopPlayback(stopped, 0, 0));
        playback.stopReturned = true;
    });
    ASSERT_TRUE(WaitUntil([] { return NETCTL_WaitingCalls() == 1; })) << "the stop waits for the held delivery";

    const std::string path = Path("reissued.bin");
    StreamRecorder progress;
    std::atomic<int32_t> started{0};
    std::thread starter([&] {
        started = Pexa_DownLoadByRecordFile(m_login, 0, &m_file, path.c_str(), &StreamRecorder::OnPos, &progress);
    });
    const bool startReturned = WaitUntil([&] { return started.load() != 0; });
    EXPECT_TRUE(startReturned) << "the start waited for the stopped stream's delivery";
    playback.Release();
    starter.join();
    stopper.join();
    ASSERT_EQ(started.load(), stopped) << "the handle was issued again";

    const std::vector<uint8_t> file = FinishDownload(started, path);
    EXPECT_EQ(file.size(), expected.size());
    EXPECT_TRUE(file == expected) << "the new download's file misses data";
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_EQ(playback.afterStop.load(), 0) << "a data call after the stop returned";
}

}  // namespace
