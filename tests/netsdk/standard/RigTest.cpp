// The standard devices' library through the adapter's exports, against the
// test rig (tests/standard-rig) on loopback: the adapter is the same file
// that drives the simulator; this program loads bin/standard/libNetSDK.so.
#include "AdapterStream.h"

#include <pexa_adapter.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>

using namespace standardtest;

namespace {

// Default connect time of the adapter (NetLib.h).
constexpr auto kConnectTime = std::chrono::milliseconds(2000);
// Allowance on top of the connect time for work around the connection itself: together they give a
// bound of 3500 ms.
constexpr auto kMargin = std::chrono::milliseconds(1500);

// Gives each test an initialised SDK and an empty request log on the camera rig. Tests change the
// rig through its control URLs, call the adapter's exports, then check the callbacks' data or the
// requests the rig recorded. TearDown undoes the rig settings, so a test that fails halfway does
// not spoil the next.
class RigTest : public ::testing::Test {
protected:
    static std::string State(const char* name) { return std::string(STANDARD_RIG_STATE) + "/" + name; }

    void SetUp() override {
        rig = ReadRigEnv(State("rig"));
        // Skipping returns before the SDK is initialised; TearDown still runs and therefore checks
        // for an empty rig.
        if (rig.empty()) GTEST_SKIP() << SkipReason(State("rig"));
        ASSERT_TRUE(Pexa_InitSDK(7));
        Control(rig["RIG_ONVIF_CONTROL"] + "/requests/clear");
    }
    void TearDown() override {
        // Tests that log out themselves set login to 0, so the handle is not logged out twice.
        if (login > 0) Pexa_Logout(login);
        Pexa_UnInitSDK();
        if (!rig.empty()) {
            // Done after the logout and on every run, so tests may leave these settings changed
            // when an ASSERT ends them early.
            Control(rig["RIG_CAMERA_CONTROL"] + "/set?stall=0&session_timeout=60");
            Control(rig["RIG_ONVIF_CONTROL"] + "/set?down=0&stall=0&digest_only=0&ptz_refused=off");
        }
    }
    // Takes the environment as a parameter, so a test can log in to another rig or to an altered
    // copy. Without an info or a password it uses a throwaway structure and the rig's own
    // password. The handle is returned, not stored: a test that wants TearDown to log out must
    // assign it to login.
    int32_t LogIn(std::map<std::string, std::string>& env, LoginInfo* info = nullptr, const char* password = nullptr) {
        LoginInfo ignored{};
        return Pexa_LoginDevice("127.0.0.1", std::stoi(env["RIG_ONVIF_PORT"]), env["RIG_USER"].c_str(),
                                password ? password : env["RIG_PASSWORD"].c_str(), info ? info : &ignored, 0);
    }
    // Lists the logged requests of one operation; an answer without a JSON array gives an empty
    // list.
    QJsonArray Requests(const std::string& operation) {
        return Control(rig["RIG_ONVIF_CONTROL"] + "/requests?operation=" + operation, "GET").array();
    }

    std::map<std::string, std::string> rig;
    int32_t login = 0;
};


}  // namespace

TEST_F(RigTest, LogInReportsTheDevice) {
    LoginInfo info{};
    login = LogIn(rig, &info);
    ASSERT_GT(login, 0);
    EXPECT_EQ(info.channelTotal, 2);
    EXPECT_EQ(info.alarmInputs, 2);
    EXPECT_EQ(info.alarmOutputs, 1);
    EXPECT_EQ(info.deviceType, 5);  // a camera
    // Every authenticated request carried a WS-Security token the device took.
    for (const auto& record : Requests("GetDeviceInformation"))
        EXPECT_EQ(record.toObject()["result"].toString(), "ok");
}

TEST_F(RigTest, AWrongPasswordIsRefusedWithinTheConnectTime) {
    const auto start = std::chrono::steady_clock::now();
    // A failed login gives zero or a negative value, so there is no handle to keep.
    EXPECT_LE(LogIn(rig, nullptr, "not-the-password"), 0);
    // The bound here is three connect times, 6 seconds, as the device does answer and the login
    // may take several exchanges.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3 * kConnectTime);
}

TEST_F(RigTest, NoDeviceOnAClosedPortFailsWithinTheConnectTime) {
    // A copy, so the fixture's own map keeps the real port.
    std::map<std::string, std::string> closed = rig;
    closed["RIG_ONVIF_PORT"] = "1";  // nothing listens on port 1 of loopback
    const auto start = std::chrono::steady_clock::now();
    EXPECT_LE(LogIn(closed), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kConnectTime + kMargin);
}

TEST_F(RigTest, AStalledDeviceFailsTheLogInWithinTheConnectTime) {
    // TearDown sets this back to 0.
    Control(rig["RIG_ONVIF_CONTROL"] + "/set?stall=1");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_LE(LogIn(rig), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kConnectTime + kMargin);
}

TEST_F(RigTest, LiveFramesAreTheFixturesPictures) {
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    // The callback writes into this object from the library's thread, so it has to outlive the
    // stream.
    StreamBytes sink;
    const int32_t stream = Pexa_StartRealPlay(login, 0, 0, 0, &Collect, &sink);
    ASSERT_GT(stream, 0);
    const auto fixture = FixturePictures(ReadFile(std::string(NETSDK_FIXTURE_DIR) + "/h264_704x576_25fps.h264"));
    const size_t wanted = fixture.size() + 10;  // past the loop's end
    // Each check parses a fresh copy of all bytes so far, so the lock is held only for the
    // copying.
    EXPECT_TRUE(WaitFor([&] { return VideoPictures(sink.Copy()).size() >= wanted; }, 30));
    EXPECT_TRUE(Pexa_StopRealPlay(stream, 0, 0));
    // Taken as soon as the stop has returned and compared again at the end of the test, after the
    // parsing has given a late call time to show.
    const size_t after = sink.Size();
    const auto frames = netsdktest::ParseStream(sink.Copy());
    const auto pictures = VideoPictures(sink.Copy());
    // Must be an ASSERT, as the loop below indexes up to wanted.
    ASSERT_GE(pictures.size(), wanted);
    // The camera plays the fixture in a loop, so the picture after the last one is the first
    // again. The comparison starts at index 0 on both sides, so the stream must also begin with
    // the fixture's first picture.
    for (size_t i = 0; i < wanted; ++i) EXPECT_EQ(pictures[i], fixture[i % fixture.size()]) << "picture " << i;
    size_t audio = 0;
    for (const auto& frame : frames) {
        if (frame.kind == STREAM_TYPE_AUDIO) ++audio;
        if (frame.kind == STREAM_TYPE_VIDEO && frame.type == 0) {
            EXPECT_EQ(frame.width, 704);
            EXPECT_EQ(frame.height, 576);
            EXPECT_EQ(frame.frameRate, 25);
        }
    }
    EXPECT_GT(audio, 0u);
    EXPECT_EQ(sink.Size(), after);  // nothing after the stop returned
}

TEST_F(RigTest, AStreamOutlivesAShortSessionTimeout) {
    // Sessions set up from now on advertise a timeout of 2 s (the keep-alives
    // themselves are counted in LiveStreamTest.cpp: this camera keeps TCP
    // sessions alive while their connection is open).
    ASSERT_FALSE(Control(rig["RIG_CAMERA_CONTROL"] + "/set?session_timeout=2").isNull());
    // The login and the stream come after the setting, as it applies only to sessions set up
    // later.
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    StreamBytes sink;
    const int32_t stream = Pexa_StartRealPlay(login, 0, 0, 0, &Collect, &sink);
    ASSERT_GT(stream, 0);
    // Six seconds of pictures: three timeouts long.
    EXPECT_TRUE(WaitFor([&] { return VideoPictures(sink.Copy()).size() >= 150; }, 30));
    EXPECT_TRUE(Pexa_StopRealPlay(stream, 0, 0));
    Control(rig["RIG_CAMERA_CONTROL"] + "/set?session_timeout=60");
}

TEST_F(RigTest, LiveFramesOverUdpAreTheFixturesPictures) {
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    // Set only around the start, and unset before the handle is checked, so a failed start does
    // not leave later tests on UDP.
    ASSERT_EQ(::setenv("NETSDK_STANDARD_RTSP_TRANSPORT", "udp", 1), 0);
    StreamBytes sink;
    const int32_t stream = Pexa_StartRealPlay(login, 1, 0, 0, &Collect, &sink);
    ::unsetenv("NETSDK_STANDARD_RTSP_TRANSPORT");
    ASSERT_GT(stream, 0);
    // At 25 pictures a second this is about 2.4 seconds of video.
    EXPECT_TRUE(WaitFor([&] { return VideoPictures(sink.Copy()).size() >= 60; }, 30));
    EXPECT_TRUE(Pexa_StopRealPlay(stream, 0, 0));
    // Loopback loses nothing in practice; a lost picture would be left out, never handed on broken.
    const auto fixture = FixturePictures(ReadFile(std::string(NETSDK_FIXTURE_DIR) + "/h264_704x576_25fps.h264"));
    // Looks each picture up anywhere in the fixture instead of by position, since one lost picture
    // would shift all those after it.
    for (const auto& picture : VideoPictures(sink.Copy()))
        EXPECT_NE(std::find(fixture.begin(), fixture.end(), picture), fixture.end());
}

TEST_F(RigTest, AStopInsideTheDataCallbackReturns) {
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    StreamBytes sink;
    // The first calls may come before the adapter has filed the stream (its
    // stop then answers false): the callback stops until a stop succeeds.
    std::atomic<int> stoppedAtCall{0};
    // Run inside each data call. Once a stop has succeeded it does nothing more, and the number of
    // the call that stopped is kept for the count at the end.
    sink.inside = [&](int32_t stream) {
        if (stoppedAtCall.load() != 0) return;
        if (Pexa_StopRealPlay(stream, 0, 0) != 0) stoppedAtCall = sink.calls;
    };
    const int32_t stream = Pexa_StartRealPlay(login, 1, 2, 0, &Collect, &sink);
    ASSERT_GT(stream, 0);
    // An ASSERT, since the comparison at the end means nothing before a stop has succeeded.
    ASSERT_TRUE(WaitFor([&] { return stoppedAtCall.load() > 0; }));
    Pexa_Logout(login);  // waits for the stream's thread
    // Keeps TearDown from logging out the same handle again.
    login = 0;
    std::lock_guard<std::mutex> guard(sink.lock);
    // At most the payload call of the frame whose header call stopped it.
    EXPECT_LE(sink.calls, stoppedAtCall.load() + 1);
}

TEST_F(RigTest, AStopWhileTheCameraStalledReturnsWithinTheConnectTime) {
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    StreamBytes sink;
    const int32_t stream = Pexa_StartRealPlay(login, 0, 0, 0, &Collect, &sink);
    ASSERT_GT(stream, 0);
    // Data must be flowing before the stall, so that the stop meets a running stream and not one
    // still being set up.
    ASSERT_TRUE(WaitFor([&] { return sink.Size() > 0; }));
    Control(rig["RIG_CAMERA_CONTROL"] + "/set?stall=1");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Pexa_StopRealPlay(stream, 0, 0));
    // No margin is added here: the stop alone has to stay under 2 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, kConnectTime);
}

// Sends each control code through the adapter and compares the one PTZ or imaging request the
// device recorded with the table. Codes without a standard request must be refused and leave no
// such request behind.
TEST_F(RigTest, PtzCodesBecomeTheStandardRequests) {
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    // One control call and what must follow from it. Only the listed arguments are compared, so an
    // empty list checks just the operation and its result.
    struct Case {
        int32_t code;
        int32_t value1, value2;
        uint8_t stop;
        bool accepted;
        const char* operation;                 // what the responder recorded, or null
        std::vector<std::pair<const char*, const char*>> arguments;
    };
    // The code gives the direction and value2 the speed: 0 gives 0.125, 2 gives 0.25, 4 and 6 give
    // 0.5, 8 and 14 give 1.0. With stop set, the same code sends a Stop for its own axis only. For
    // presets value1 is the number. The order of the preset rows matters: 5 is set, then called,
    // then removed.
    const std::vector<Case> cases = {
        {0, 0, 14, 0, true, "ContinuousMove", {{"Velocity/PanTilt@x", "0.000"}, {"Velocity/PanTilt@y", "1.000"}}},
        {1, 0, 6, 0, true, "ContinuousMove", {{"Velocity/PanTilt@y", "-0.500"}}},
        {2, 0, 2, 0, true, "ContinuousMove", {{"Velocity/PanTilt@x", "-0.250"}}},
        {3, 0, 0, 0, true, "ContinuousMove", {{"Velocity/PanTilt@x", "0.125"}}},
        {32, 0, 6, 0, true, "ContinuousMove", {{"Velocity/PanTilt@x", "-0.500"}, {"Velocity/PanTilt@y", "0.500"}}},
        {35, 0, 6, 0, true, "ContinuousMove", {{"Velocity/PanTilt@x", "0.500"}, {"Velocity/PanTilt@y", "-0.500"}}},
        {4, 0, 8, 0, true, "ContinuousMove", {{"Velocity/Zoom@x", "1.000"}}},
        {5, 0, 4, 0, true, "ContinuousMove", {{"Velocity/Zoom@x", "-0.500"}}},
        {0, 0, 4, 1, true, "Stop", {{"PanTilt", "true"}, {"Zoom", "false"}}},
        {4, 0, 4, 1, true, "Stop", {{"PanTilt", "false"}, {"Zoom", "true"}}},
        {6, 0, 4, 0, true, "Move", {{"VideoSourceToken", "vs0"}, {"Focus/Continuous/Speed", "-0.500"}}},
        {7, 0, 4, 1, true, "Stop", {{"VideoSourceToken", "vs0"}}},
        {39, 1, 0, 0, true, "GotoPreset", {{"PresetToken", "1"}}},
        {37, 5, 0, 0, true, "SetPreset", {{"PresetName", "5"}}},
        // The device chose the new preset's token: found again by its name (an unknown token faults).
        {39, 5, 0, 0, true, "GotoPreset", {}},
        {38, 5, 0, 0, true, "RemovePreset", {}},
        {8, 0, 4, 0, false, nullptr, {}},   // iris: no standard request
        {9, 0, 4, 0, false, nullptr, {}},
        {11, 0, 4, 0, false, nullptr, {}},  // the unnamed ones
        {40, 0, 4, 0, false, nullptr, {}},
        {14, 1, 0, 0, false, nullptr, {}},  // auxiliary outputs
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a request of the case before cannot be taken for this
        // one.
        Control(rig["RIG_ONVIF_CONTROL"] + "/requests/clear");
        PtzParams params{};
        params.value1 = c.value1;
        params.value2 = c.value2;
        params.stop = c.stop;
        // EXPECT lets the remaining cases run after a failure; the code in the message tells which
        // one it was.
        EXPECT_EQ(Pexa_SendPtzCtrl(login, 0, c.code, &params, 0, 0, 0) != 0, c.accepted) << "code " << c.code;
        const QJsonArray all = Control(rig["RIG_ONVIF_CONTROL"] + "/requests", "GET").array();
        QJsonObject recorded;
        // Keeps the last request to the PTZ or imaging service. GetPresets is passed over because
        // it only looks up a preset's token before the real request, and requests to other
        // services do not count.
        for (const auto& record : all) {
            const QString service = record.toObject()["service"].toString();
            if (service == "tptz" || service == "timg")
                if (record.toObject()["operation"].toString() != "GetPresets") recorded = record.toObject();
        }
        if (c.operation == nullptr) {
            // A refused code must not reach the device at all, not even as a request that fails
            // there.
            EXPECT_TRUE(recorded.isEmpty()) << "code " << c.code;
            continue;
        }
        EXPECT_EQ(recorded["operation"].toString().toStdString(), c.operation) << "code " << c.code;
        // The result matters for the rows without arguments: a preset token the device does not
        // know would be recorded as a fault.
        EXPECT_EQ(recorded["result"].toString(), "ok") << "code " << c.code;
        for (const auto& [key, value] : c.arguments)
            EXPECT_EQ(recorded["arguments"].toObject()[key].toString().toStdString(), value)
                << "code " << c.code << " " << key;
    }
}

TEST_F(RigTest, ChannelNamesAndNetworkSettings) {
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    // Zeroed, with room for 32 channels. The device has two, so the third name must still be
    // empty.
    ChannelNameEntry names[32] = {};
    ASSERT_TRUE(Pexa_GetDevConfig(login, PEXA_CONFIG_CHANNEL_NAMES, 0, names, 0, 0, 0));
    EXPECT_STREQ(names[0].name, "Gate");
    // A name beyond ASCII has to arrive with its UTF-8 bytes unchanged.
    EXPECT_STREQ(names[1].name, "Lobby \xE5\xA4\xA7\xE9\x97\xA8");
    EXPECT_STREQ(names[2].name, "");
    DeviceNetConfig network{};
    ASSERT_TRUE(Pexa_GetDevConfig(login, PEXA_CONFIG_NETWORK, 0, &network, 0, 0, 0));
    EXPECT_STREQ(network.addressA, "192.0.2.64");
    EXPECT_STREQ(network.addressB, "255.255.255.0");
    EXPECT_STREQ(network.addressC, "192.0.2.1");
    EXPECT_STREQ(network.text, "rig-camera");
    EXPECT_EQ(network.value92, 8000);
    EXPECT_EQ(network.value96, 554);
    // Writing them is refused while the switch is off: no request reaches the
    // device (the adapter reports its write as done whatever the library answers).
    Control(rig["RIG_ONVIF_CONTROL"] + "/requests/clear");
    // Writes back the settings just read, so the device's values would stay the same even if the
    // write went through.
    Pexa_SetDevConfig(login, PEXA_CONFIG_NETWORK, 0, &network, 0);
    for (const auto& record : Control(rig["RIG_ONVIF_CONTROL"] + "/requests", "GET").array())
        EXPECT_FALSE(record.toObject()["operation"].toString().startsWith("Set"));
}

// Changes four settings with the switch on and checks that each one appears in the matching ONVIF
// request.
TEST_F(RigTest, NetworkWritesGoOutOnlyWithTheSwitch) {
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    DeviceNetConfig network{};
    // Read first, so the fields not changed below keep the device's current values in the write.
    ASSERT_TRUE(Pexa_GetDevConfig(login, PEXA_CONFIG_NETWORK, 0, &network, 0, 0, 0));
    std::strcpy(network.addressA, "192.0.2.70");
    std::strcpy(network.addressB, "255.255.0.0");
    std::strcpy(network.addressC, "192.0.2.254");
    std::strcpy(network.text, "renamed");
    // On only for the one write and unset before any check, as other tests rely on writes being
    // refused.
    ASSERT_EQ(::setenv("NETSDK_STANDARD_NETWORK_WRITES", "1", 1), 0);
    Control(rig["RIG_ONVIF_CONTROL"] + "/requests/clear");
    Pexa_SetDevConfig(login, PEXA_CONFIG_NETWORK, 0, &network, 0);
    ::unsetenv("NETSDK_STANDARD_NETWORK_WRITES");
    // The responder offers no writes (it faults them) but records what came.
    std::map<std::string, QJsonObject> sent;
    // Filed by operation name; if one came twice, the later arguments remain. An operation that
    // was not sent gives an empty object below, and its comparison then fails.
    for (const auto& record : Control(rig["RIG_ONVIF_CONTROL"] + "/requests", "GET").array())
        sent[record.toObject()["operation"].toString().toStdString()] = record.toObject()["arguments"].toObject();
    EXPECT_EQ(sent["SetHostname"]["Name"].toString(), "renamed");
    EXPECT_EQ(sent["SetNetworkDefaultGateway"]["IPv4Address"].toString(), "192.0.2.254");
    EXPECT_EQ(sent["SetNetworkInterfaces"]["InterfaceToken"].toString(), "eth0");
    EXPECT_EQ(sent["SetNetworkInterfaces"]["NetworkInterface/IPv4/Manual/Address"].toString(), "192.0.2.70");
    EXPECT_EQ(sent["SetNetworkInterfaces"]["NetworkInterface/IPv4/Manual/PrefixLength"].toString(), "16");
}

TEST_F(RigTest, DeviceSearchByUnicastOnLoopback) {
    // A missing port reads as an empty string, so both an absent and a zero port skip the test.
    if (rig["RIG_DISCOVERY_PORT"].empty() || rig["RIG_DISCOVERY_PORT"] == "0") GTEST_SKIP() << "no discovery";
    const std::string target = "127.0.0.1:" + rig["RIG_DISCOVERY_PORT"];
    ::setenv("NETSDK_DISCOVERY_ADDRESS", target.c_str(), 1);
    // Room for 100 devices; the search reports through count how many entries it filled.
    std::vector<FoundDeviceInfo> found(100);
    int32_t count = 0;
    EXPECT_TRUE(Pexa_SearchDevice(found.data(), &count, 1));
    ::unsetenv("NETSDK_DISCOVERY_ADDRESS");
    // Also guards the reads of the first entry below.
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(found[0].address, "127.0.0.1");
    // The same number that SetUp passes to Pexa_InitSDK.
    EXPECT_EQ(found[0].adapterId, 7);
}

namespace {
// Atomic because the report arrives on a thread of the library while the test polls the count.
struct Disconnects {
    std::atomic<int> count{0};
    std::atomic<int32_t> login{0};
};
void PEXA_CALL OnDisconnect(int32_t login, const char*, int32_t, void* user) {
    auto* d = static_cast<Disconnects*>(user);
    // The login is stored before the count goes up, so a test that sees the count above zero also
    // sees the login.
    d->login = login;
    ++d->count;
}
}  // namespace

TEST_F(RigTest, ALostDeviceIsReportedOnce) {
    Disconnects reports;
    // Registered before the login, so that no report can come too early to be counted.
    Pexa_SetMessageCallback(PEXA_CALLBACK_DISCONNECT, reinterpret_cast<void*>(&OnDisconnect), &reports);
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    StreamBytes sink;
    const int32_t stream = Pexa_StartRealPlay(login, 0, 0, 0, &Collect, &sink);
    ASSERT_GT(stream, 0);
    // The stream must be running, so that the loss hits both the media connection and the service.
    ASSERT_TRUE(WaitFor([&] { return sink.Size() > 0; }));
    // The device goes away: its ONVIF service and its media both.
    Control(rig["RIG_ONVIF_CONTROL"] + "/set?down=1");
    Control(rig["RIG_CAMERA_CONTROL"] + "/drop");
    EXPECT_TRUE(WaitFor([&] { return reports.count.load() > 0; }));
    // The result is not checked, as the stream may already have ended with the device.
    Pexa_StopRealPlay(stream, 0, 0);
    Pexa_Logout(login);  // every thread of the login has ended
    EXPECT_EQ(reports.login.load(), login);
    login = 0;
    // Counted after the logout, when no thread is left to add a second report. Losing the service
    // and the media together must still give a single one.
    EXPECT_EQ(reports.count.load(), 1);
}

// The quirky rig: the device clock an hour ahead, other prefixes, extra elements.
TEST_F(RigTest, ClockSkewAndOtherPrefixesAreHandled) {
    // A rig of its own with its own ports; the fixture's rig must be up as well, or SetUp has
    // already skipped the test.
    auto quirks = ReadRigEnv(State("rig-quirks"));
    if (quirks.empty()) GTEST_SKIP() << SkipReason(State("rig-quirks"));
    Control(quirks["RIG_ONVIF_CONTROL"] + "/requests/clear");
    LoginInfo info{};
    // Stored in the fixture's member, so TearDown logs out of this rig too.
    login = LogIn(quirks, &info);
    ASSERT_GT(login, 0);
    EXPECT_EQ(info.channelTotal, 2);
    ChannelNameEntry names[32] = {};
    ASSERT_TRUE(Pexa_GetDevConfig(login, PEXA_CONFIG_CHANNEL_NAMES, 0, names, 0, 0, 0));
    EXPECT_STREQ(names[0].name, "Gate");
    // The clock was read first: no request was refused for its time.
    for (const auto& record : Control(quirks["RIG_ONVIF_CONTROL"] + "/requests", "GET").array())
        EXPECT_FALSE(record.toObject()["result"].toString().contains("MessageExpired"))
            << record.toObject()["operation"].toString().toStdString();
    // HTTP Digest only: WS-Security is ignored, the 401 is answered.
    Control(quirks["RIG_ONVIF_CONTROL"] + "/set?digest_only=1");
    DeviceNetConfig network{};
    EXPECT_TRUE(Pexa_GetDevConfig(login, PEXA_CONFIG_NETWORK, 0, &network, 0, 0, 0));
    EXPECT_STREQ(network.addressA, "192.0.2.64");
    // Reset here because TearDown restores only the fixture's own rig.
    Control(quirks["RIG_ONVIF_CONTROL"] + "/set?digest_only=0");
}

// Run by netns-run.sh inside a private network namespace whose only link is
// loopback, with the rig answering multicast probes there.
TEST(RigMulticast, SearchFindsTheDeviceInAPrivateNamespace) {
    // Lists the interfaces of this process's network namespace, one a line with the name before a
    // colon; the two heading lines have no colon and are passed over.
    std::ifstream links("/proc/self/net/dev");
    std::string line;
    int interfaces = 0;
    bool onlyLoopback = true;
    while (std::getline(links, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        ++interfaces;
        std::string name = line.substr(0, colon);
        // The names are padded with blanks on the left, so without this "lo" would not match.
        name.erase(0, name.find_first_not_of(' '));
        if (name != "lo") onlyLoopback = false;
    }
    // Multicast leaves no namespace but a private one.
    if (!onlyLoopback || interfaces != 1) GTEST_SKIP() << "not inside a private network namespace";
    // From here on a missing state is a failure, not a skip: the private namespace is there, so
    // the rig should be too.
    const char* state = std::getenv("STANDARD_RIG_MULTICAST_STATE");
    ASSERT_NE(state, nullptr);
    auto rig = ReadRigEnv(state);
    ASSERT_FALSE(rig.empty());
    ::unsetenv("NETSDK_DISCOVERY_ADDRESS");
    // This test has no fixture, so it initialises and shuts down the SDK itself.
    ASSERT_TRUE(Pexa_InitSDK(3));
    std::vector<FoundDeviceInfo> found(100);
    int32_t count = 0;
    EXPECT_TRUE(Pexa_SearchDevice(found.data(), &count, 2));
    // Shut down before the checks, as a failed ASSERT would leave the test early; the results lie
    // in the test's own variables.
    Pexa_UnInitSDK();
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(found[0].address, "127.0.0.1");
    // The device's entry carries its ONVIF port, which shows that the answer came from this rig.
    EXPECT_EQ(found[0].value64, std::stoi(rig["RIG_ONVIF_PORT"]));
}
