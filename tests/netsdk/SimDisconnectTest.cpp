// Disconnecting a simulated device on demand: the notices, the streams that
// stop, and what the logins can and cannot do afterwards.
#include "SimMedia.h"
#include "StreamCollector.h"

#include <deque>

using namespace netsdktest;

namespace {

// The device file gives this address one channel with video and no recordings, so it serves as a
// second device that a disconnection of kRecorder must leave alone.
constexpr const char* kCamera = "10.1.1.3";

// The base class logs in to kRecorder, and the tests add further logins and live streams before
// they cut the device off.
class SimDisconnect : public SimStreamTest {
protected:
    void SetUp() override {
        SimStreamTest::SetUp();
        // The base SetUp has already called NETSDK_Init without a callback. This second call
        // registers the recorder of notices, and the login made in between stays in use.
        ASSERT_EQ(NETSDK_Init(&Recorder::OnDisconnect, notices.user()), 1);
    }
    int32_t Live(int32_t who, int32_t channel = 0) {
        LiveClientInfo info{channel, 0, {0, 0, 0}};
        const int32_t stream = NETSDK_StartLive(who, &info);
        if (stream > 0) {
            // A deque keeps references valid while it grows at the end, so the pointer registered
            // for an earlier stream survives later starts. Failed starts add no collector, so
            // indices count successful starts.
            StreamCollector& into = collectors.emplace_back();
            into.keepAtMost = 0;
            NETSDK_SetLiveDataCallback(stream, &StreamCollector::OnData, &into);
        }
        return stream;
    }
    // Members, so that they outlive every delivery of the test.
    Recorder notices;
    std::deque<StreamCollector> collectors;
};

TEST_F(SimDisconnect, NoticesForEveryLoginAndTheirStreamsStop) {
    const int32_t second = LogIn(kRecorder);
    const int32_t camera = LogIn(kCamera);
    ASSERT_GT(second, 0);
    ASSERT_GT(camera, 0);
    // The declarators are evaluated from left to right, so collectors[0] belongs to first, [1] to
    // other and [2] to cameraLive.
    const int32_t first = Live(login), other = Live(second, 1), cameraLive = Live(camera);
    ASSERT_GT(first, 0);
    ASSERT_GT(other, 0);
    ASSERT_GT(cameraLive, 0);
    // A chunk must have arrived first, otherwise the later check for silence could pass on a
    // stream that had not begun.
    ASSERT_TRUE(collectors[0].WaitForChunks(1));

    // The result counts the logins that were cut: login and second, but not camera, which is at
    // another address.
    EXPECT_EQ(NETCTL_DisconnectDevice(kRecorder, kPort), 2);
    EXPECT_EQ(NETCTL_SimulatedStreams(), 1) << "only the camera's stream runs on";
    // Taken after the disconnection has returned, so that a late delivery shows up as a higher
    // count further down.
    const size_t chunks = collectors[0].ChunkCount();

    ASSERT_TRUE(notices.count.WaitFor(2));
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    const std::vector<Delivery> seen = notices.Deliveries();
    ASSERT_EQ(seen.size(), 2u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].kind, 'd');
        // Notices come in the order of the logins, one for each.
        EXPECT_EQ(seen[i].target, i == 0 ? login : second);
        EXPECT_EQ(std::string(seen[i].bytes.begin(), seen[i].bytes.end()), kRecorder);
        EXPECT_EQ(seen[i].value, kPort);
    }
    EXPECT_EQ(collectors[0].ChunkCount(), chunks) << "nothing delivered after the disconnection";
    EXPECT_EQ(NETSDK_StopLive(first, 0), 1) << "stopping still succeeds";
    EXPECT_EQ(NETSDK_StopLive(other, 0), 1);
    EXPECT_EQ(NETSDK_StopLive(cameraLive, 0), 1);
}

TEST_F(SimDisconnect, DisconnectedLoginsAreNotServedButCanLogOut) {
    ASSERT_EQ(NETCTL_DisconnectDevice(kRecorder, kPort), 1);
    const NetFileRecord a = FileRecord(0, "a.rec");
    const NetFindCondition day = Condition(0, 0, At(0, 0, 0), At(23, 0, 0));
    NetFileRecord files[4];
    // Starting at -1 shows that the refused search still writes 0 here.
    int32_t found = -1;
    EXPECT_EQ(Live(login), 0);
    EXPECT_EQ(NETSDK_FindFile(login, &day, files, 4, &found, 5000), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(NETSDK_PlayBackByFile(login, &a, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(NETSDK_PlayBackByTime(login, &day, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(NETSDK_DownloadByFileStream(login, &a, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(NETSDK_DownloadByFile(login, &a, "/dev/null", nullptr, nullptr), 0);
    EXPECT_EQ(NETCTL_DisconnectDevice(kRecorder, kPort), 0) << "nothing left to disconnect";
    EXPECT_EQ(NETSDK_Logout(login), 1);

    const int32_t again = LogIn(kRecorder);
    ASSERT_GT(again, 0);
    EXPECT_GT(Live(again), 0) << "a new log-in is served";
}

TEST_F(SimDisconnect, UnknownDevicesAndBadArgumentsDisconnectNothing) {
    EXPECT_EQ(NETCTL_DisconnectDevice("10.9.9.9", kPort), 0);
    EXPECT_EQ(NETCTL_DisconnectDevice(kRecorder, kPort + 1), 0);
    EXPECT_EQ(NETCTL_DisconnectDevice(kRecorder, 0), 0);
    EXPECT_EQ(NETCTL_DisconnectDevice(nullptr, kPort), 0);
    // Waiting until the library is idle gives a wrongly queued notice time to arrive before the
    // list is checked.
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_TRUE(notices.Deliveries().empty());
    EXPECT_GT(Live(login), 0);
}

}  // namespace
