// The recorder drops off the network while one of its streams runs: the
// client hears of it, the stream's stop still works and ends every callback,
// thread and file of the stream, and a new log-in is served again.
#include "DisconnectAndDiskFixture.h"

#include "platform/AviPeerTools.h"

using namespace faulttest;
using testsupport::Counter;
using testsupport::StreamRecorder;

namespace {

// The disconnection notices the client receives.
struct Notices {
    struct Notice {
        int32_t login;
        std::string address;
        int32_t port;
        void* user;
    };
    static void OnDisconnect(int32_t login, const char* address, int32_t port, void* user) {
        auto* self = static_cast<Notices*>(user);
        {
            std::lock_guard<std::mutex> guard(self->lock);
            self->seen.push_back({login, address != nullptr ? address : "", port, user});
        }
        self->count.Add();
    }
    std::vector<Notice> Seen() {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }
    Counter count;
    std::mutex lock;  // guards `seen` between the library's lane and the test
    std::vector<Notice> seen;
};

enum class Stream { kLive, kDownload };

struct DisconnectCase {
    const char* name;
    Stream stream;
};

class Disconnect : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        Pexa_SetMessageCallback(PEXA_CALLBACK_DISCONNECT, reinterpret_cast<void*>(&Notices::OnDisconnect), &m_notices);
        // The library's delivery lanes start with their first delivery and
        // run until it is reset: start them before threads are counted.
        NETCTL_DeliverStreamPos(0, 0, 0, 0);
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    }

    // Starts the stream and waits until it is well under way.
    int32_t Start(Stream stream, StreamRecorder& recorder, const std::string& file) {
        if (stream == Stream::kLive) {
            const int32_t live = Pexa_StartRealPlay(m_login, 0, 0, 0, &StreamRecorder::OnData, &recorder);
            if (live > 0) {
                EXPECT_TRUE(WaitUntil([&] { return recorder.Data().size() >= 20; }));
            }
            return live;
        }
        const int32_t download =
            Pexa_DownLoadByRecordFile(m_login, 0, &m_recording, file.c_str(), &StreamRecorder::OnPos, &recorder);
        if (download > 0) {
            EXPECT_TRUE(WaitUntil([&] {
                const auto positions = recorder.Positions();
                return !positions.empty() && positions.back().position >= kUnderWay;
            }));
        }
        return download;
    }

    static uint8_t Stop(Stream stream, int32_t handle) {
        return stream == Stream::kLive ? Pexa_StopRealPlay(handle, 0, 0) : Pexa_StopDownLoad(handle, 0, 0);
    }

    static constexpr int32_t kUnderWay = 100 * 1024;  // bytes of a download
    Notices m_notices;
};

TEST_F(Disconnect, StopsStillWorkAndLeaveNothingBehind) {
    // Downloads at a rate that keeps them running for a few seconds.
    SetDelivery(netsdktest::DeliveryOf(0, 400 * 1024, 700, 9000));
    const DisconnectCase cases[] = {
        {"live view", Stream::kLive},
        {"download into an AVI file", Stream::kDownload},
    };
    for (const DisconnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path("partial.avi");
        const ProcessCounts before;
        const std::set<long> threadsBefore = testsupport::ThreadIds();
        const size_t noticesBefore = m_notices.Seen().size();
        StreamRecorder recorder;
        const int32_t stream = Start(c.stream, recorder, file);
        ASSERT_GT(stream, 0);
        // The stream's threads (and a download's file) show in the counts;
        // the library's stream thread may start a moment after the start returns.
        const bool download = c.stream == Stream::kDownload;
        EXPECT_TRUE(WaitUntil([&] {
            return testsupport::HasNewThread(threadsBefore) && (!download || ProcessCounts().files > before.files);
        })) << "the stream's threads are counted";

        ASSERT_EQ(NETCTL_DisconnectDevice(kRecorder, kPort), 1);
        ASSERT_TRUE(m_notices.count.WaitFor(static_cast<int>(noticesBefore) + 1));
        const Notices::Notice notice = m_notices.Seen().back();
        EXPECT_EQ(notice.login, m_login);
        EXPECT_EQ(notice.address, kRecorder);
        EXPECT_EQ(notice.port, kPort);
        EXPECT_EQ(notice.user, &m_notices);

        EXPECT_EQ(Stop(c.stream, stream), 1);
        const size_t data = recorder.Data().size(), positions = recorder.Positions().size();
        EXPECT_TRUE(WaitUntil([] { return NETCTL_SimulatedStreams() == 0; })) << "the stream's thread ended";
        ProcessCounts after;
        EXPECT_TRUE(ProcessCounts::BackTo(before, &after)) << "before " << before << ", after " << after;

        EXPECT_EQ(Pexa_Logout(m_login), 1);
        m_login = LogIn();
        ASSERT_GT(m_login, 0) << "a new log-in is served";
        StreamRecorder again;
        const int32_t live = Pexa_StartRealPlay(m_login, 0, 0, 0, &StreamRecorder::OnData, &again);
        ASSERT_GT(live, 0);
        EXPECT_TRUE(WaitUntil([&] { return !again.Data().empty(); })) << "and its streams deliver";
        EXPECT_EQ(Pexa_StopRealPlay(live, 0, 0), 1);
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
        EXPECT_EQ(recorder.Data().size(), data) << "no callback after the stop";
        EXPECT_EQ(recorder.Positions().size(), positions) << "no callback after the stop";
        EXPECT_EQ(m_notices.Seen().size(), noticesBefore + 1) << "one notice per login";

        if (c.stream != Stream::kDownload || !avitest::HasTool("ffprobe")) continue;
        const std::vector<avitest::Fields> streams = avitest::ProbeStreams(file);
        ASSERT_FALSE(streams.empty());
        EXPECT_EQ(streams[0].at("codec_name"), "h264");
        const int frames = std::stoi(streams[0].at("nb_read_packets"));
        EXPECT_GT(frames, 0);
        EXPECT_LT(frames, kRecordingSeconds * 25);
        EXPECT_EQ(streams[0].at("nb_frames"), std::to_string(frames)) << "the file was completed";
        const avitest::ToolRun decode = avitest::RunTool({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
        EXPECT_EQ(decode.exitCode, 0);
        EXPECT_EQ(decode.err, "");
    }
}

}  // namespace
