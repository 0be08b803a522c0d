/*
 * Exercises log-in, log-out, message channels and device-file loading through the library's C
 * interface. Login tests load a two-device JSON file and initialise the library in their set-up,
 * while DeviceFile tests start from the base fixture's reset and do their own loading. A log-in
 * gives a positive handle or -1, the other session calls give 1 or 0, and a load gives the number
 * of devices or -1. The base fixture waits for the library to go idle and resets it after each
 * test.
 */
#include "NetSdkFixture.h"

using namespace netsdktest;

namespace {

// The first device sets each count and the kind, which the log-in record must repeat. The second
// leaves out the name, counts and channels and has an empty password, so loading two devices also
// shows that those keys are optional.
const char* const kTwoDevices = R"({
  "devices": [
    { "name": "recorder", "address": "10.0.0.5", "port": 8000, "user": "admin", "password": "pw-one",
      "channelCount": 16, "alarmInCount": 4, "alarmOutCount": 2, "diskCount": 3,
      "videoChannelCount": 7, "ipChannelCount": 4, "deviceKind": 1,
      "channels": [ { "name": "door" } ] },
    { "address": "10.0.0.6", "port": 9000, "user": "viewer", "password": "", "deviceKind": 2 }
  ]
})";

class Login : public NetSdkTest {
protected:
    void SetUp() override {
        NetSdkTest::SetUp();
        // Loading comes before NETSDK_Init because an initialisation without loaded devices takes
        // the file named by NETSDK_DEVICE_FILE, and the tests would then depend on the
        // environment.
        ASSERT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 2);
        ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
    }
    // Returns what NETSDK_Login returns. Where a test passes no info or error, a local takes its
    // place, so the library gets valid out-pointers and a refusal can be put down to the other
    // arguments.
    int32_t LogIn(const char* address, uint16_t port, const char* user, const char* password,
                  NetDeviceInfo* info = nullptr, int32_t* error = nullptr) {
        NetDeviceInfo unused;
        int32_t ignored = 0;
        return NETSDK_Login(address, port, user, password, info ? info : &unused, 0, error ? error : &ignored);
    }
    // Built with the fixture object, so the file is on disk before SetUp loads it and stays there
    // until after TearDown.
    TempDeviceFile file{kTwoDevices};
};

TEST_F(Login, SucceedsWithTheDeviceWordsAndNothingElse) {
    NetDeviceInfo info;
    // The 0xEE fill makes a byte that the log-in leaves unwritten differ from the zero expected
    // below.
    std::memset(&info, 0xEE, sizeof info);
    int32_t error = -5;
    const int32_t login = LogIn("10.0.0.5", 8000, "admin", "pw-one", &info, &error);
    ASSERT_GT(login, 0);
    EXPECT_EQ(error, NETSDK_ERR_NONE);

    NetDeviceInfo expected{};
    expected.channelCount = 16;
    expected.alarmInCount = 4;
    expected.alarmOutCount = 2;
    expected.diskCount = 3;
    expected.videoChannelCount = 7;
    expected.ipChannelCount = 4;
    expected.deviceKind = 1;
    EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0) << "all other bytes are zero";
}

TEST_F(Login, RefusalsReturnMinusOneWithTheirCode) {
    struct Case {
        const char* what;
        const char* address;
        uint16_t port;
        const char* user;
        const char* password;
        int32_t error;
    };
    const Case cases[] = {
        {"wrong password", "10.0.0.5", 8000, "admin", "pw-two", NETSDK_ERR_CREDENTIALS},
        {"password of another device", "10.0.0.6", 9000, "viewer", "pw-one", NETSDK_ERR_CREDENTIALS},
        {"wrong user", "10.0.0.5", 8000, "viewer", "pw-one", NETSDK_ERR_CREDENTIALS},
        {"password prefix", "10.0.0.5", 8000, "admin", "pw-on", NETSDK_ERR_CREDENTIALS},
        {"unknown address", "10.0.0.7", 8000, "admin", "pw-one", NETSDK_ERR_NO_DEVICE},
        {"other device's port", "10.0.0.5", 9000, "admin", "pw-one", NETSDK_ERR_NO_DEVICE},
        {"null address", nullptr, 8000, "admin", "pw-one", NETSDK_ERR_BAD_ARGUMENT},
        {"null user", "10.0.0.5", 8000, nullptr, "pw-one", NETSDK_ERR_BAD_ARGUMENT},
        {"null password", "10.0.0.5", 8000, "admin", nullptr, NETSDK_ERR_BAD_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetDeviceInfo info;
        // A known pattern and a copy of it let memcmp notice any write to the record, even one of
        // zeros. The error starts at -5 so that a code left unset fails the comparison.
        std::memset(&info, 0x5A, sizeof info);
        const NetDeviceInfo before = info;
        int32_t error = -5;
        EXPECT_EQ(LogIn(c.address, c.port, c.user, c.password, &info, &error), -1);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0) << "a refused log-in fills nothing";
    }
    EXPECT_GT(LogIn("10.0.0.6", 9000, "viewer", ""), 0) << "an empty password is a password";
}

TEST_F(Login, NeedsAnInitialisedLibrary) {
    NETSDK_Cleanup();
    int32_t error = 0;
    EXPECT_EQ(LogIn("10.0.0.5", 8000, "admin", "pw-one", nullptr, &error), -1);
    EXPECT_EQ(error, NETSDK_ERR_NOT_INITIALISED);
    // No device file is loaded again after the clean-up, so the log-in below also shows that
    // loaded devices outlast NETSDK_Cleanup.
    ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
    EXPECT_GT(LogIn("10.0.0.5", 8000, "admin", "pw-one"), 0);
}

TEST_F(Login, HandlesAreFreshAndEachLogsOutOnce) {
    const int32_t first = LogIn("10.0.0.5", 8000, "admin", "pw-one");
    const int32_t second = LogIn("10.0.0.5", 8000, "admin", "pw-one");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_NE(first, second);

    EXPECT_EQ(NETSDK_Logout(first), 1);
    EXPECT_EQ(NETSDK_Logout(first), 0) << "already logged out";
    EXPECT_EQ(NETSDK_Logout(second + 1000), 0) << "never issued";
    // Taken after the first handle was given back and while the second is still live, so a library
    // that hands freed numbers out again would return the first one here.
    const int32_t third = LogIn("10.0.0.5", 8000, "admin", "pw-one");
    EXPECT_NE(third, first) << "handles are not reused";
    EXPECT_NE(third, second);
    EXPECT_EQ(NETSDK_Logout(second), 1);
    EXPECT_EQ(NETSDK_Logout(third), 1);
}

TEST_F(Login, CleanupEndsEverySession) {
    const int32_t login = LogIn("10.0.0.5", 8000, "admin", "pw-one");
    NETSDK_Cleanup();
    EXPECT_EQ(NETSDK_Logout(login), 0);
}

TEST_F(Login, MessageChannelsExistOnlyForLiveLogins) {
    const int32_t login = LogIn("10.0.0.5", 8000, "admin", "pw-one");
    EXPECT_EQ(NETSDK_StartMessageChannel(login), 1);
    EXPECT_EQ(NETSDK_StopMessageChannel(login), 1);
    // One log-in has been made, so login + 1 is a handle that was not issued.
    EXPECT_EQ(NETSDK_StartMessageChannel(login + 1), 0);
    EXPECT_EQ(NETSDK_StopMessageChannel(login + 1), 0);
    NETSDK_Logout(login);
    EXPECT_EQ(NETSDK_StartMessageChannel(login), 0);
}

TEST_F(Login, ConnectionTimingIsAccepted) {
    EXPECT_EQ(NETSDK_SetConnectTime(2000, 1), 1);
    EXPECT_EQ(NETSDK_SetConnectTime(-1, 1), 0);
}

// Adds no set-up of its own, because these tests decide themselves what is loaded and when the
// library is initialised.
class DeviceFile : public NetSdkTest {};

TEST_F(DeviceFile, LoadResults) {
    struct Case {
        const char* what;
        const char* text;
        int32_t devices;
    };
    // An empty list is a successful load of 0 devices, distinct from the -1 of a refused file.
    // Ports run from 1 to 65535, so 0 and 65536 sit just outside the range. The bare list has no
    // password and still loads, but a password of the wrong type is refused.
    const Case cases[] = {
        {"object with a list", kTwoDevices, 2},
        {"bare list", R"([{"address": "a", "port": 1, "user": "u"}])", 1},
        {"empty list", R"({"devices": []})", 0},
        {"unknown keys ignored", R"({"site": 3, "devices": [{"address": "a", "port": 1, "user": "u", "x": [1]}]})", 1},
        {"not JSON", "{ devices: ", -1},
        {"no list", R"({"device": []})", -1},
        {"entry not an object", R"({"devices": [3]})", -1},
        {"no address", R"({"devices": [{"port": 1, "user": "u"}]})", -1},
        {"no user", R"({"devices": [{"address": "a", "port": 1}]})", -1},
        {"port 0", R"({"devices": [{"address": "a", "port": 0, "user": "u"}]})", -1},
        {"port too large", R"({"devices": [{"address": "a", "port": 65536, "user": "u"}]})", -1},
        {"word not whole", R"({"devices": [{"address": "a", "port": 1, "user": "u", "diskCount": 1.5}]})", -1},
        {"word a text", R"({"devices": [{"address": "a", "port": 1, "user": "u", "deviceKind": "1"}]})", -1},
        {"password a number", R"({"devices": [{"address": "a", "port": 1, "user": "u", "password": 5}]})", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDeviceFile file(c.text);
        EXPECT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), c.devices);
    }
    EXPECT_EQ(NETCTL_LoadDeviceFile("/nonexistent/devices.json"), -1);
    EXPECT_EQ(NETCTL_LoadDeviceFile(nullptr), -1);
}

TEST_F(DeviceFile, AFailedLoadKeepsTheDevices) {
    TempDeviceFile good(kTwoDevices);
    TempDeviceFile bad("[1]");
    ASSERT_EQ(NETCTL_LoadDeviceFile(good.Path().c_str()), 2);
    // The text [1] parses as JSON but its entry is not an object, so the load fails after parsing.
    // The log-in below uses a device of the earlier file.
    ASSERT_EQ(NETCTL_LoadDeviceFile(bad.Path().c_str()), -1);
    ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
    int32_t error = 0;
    NetDeviceInfo info;
    EXPECT_GT(NETSDK_Login("10.0.0.6", 9000, "viewer", "", &info, 0, &error), 0);
}

TEST_F(DeviceFile, InitLoadsTheEnvironmentsFileUnlessOneWasLoaded) {
    TempDeviceFile fromEnvironment(R"([{"address": "env", "port": 1, "user": "u", "password": "p"}])");
    TempDeviceFile loaded(R"([{"address": "loaded", "port": 1, "user": "u", "password": "p"}])");
    ASSERT_EQ(setenv("NETSDK_DEVICE_FILE", fromEnvironment.Path().c_str(), 1), 0);
    NetDeviceInfo info;
    int32_t error = 0;

    ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
    EXPECT_GT(NETSDK_Login("env", 1, "u", "p", &info, 0, &error), 0);

    // The reset drops the devices taken from the environment. The variable stays set, so the
    // refused log-in to "env" below shows that the second initialisation passed over its file.
    NETCTL_Reset();
    ASSERT_EQ(NETCTL_LoadDeviceFile(loaded.Path().c_str()), 1);
    ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
    EXPECT_EQ(NETSDK_Login("env", 1, "u", "p", &info, 0, &error), -1);
    EXPECT_GT(NETSDK_Login("loaded", 1, "u", "p", &info, 0, &error), 0);
    // The variable belongs to the whole process and would otherwise reach later tests that
    // initialise without loading a file.
    unsetenv("NETSDK_DEVICE_FILE");
}

TEST_F(DeviceFile, TheDemoFileLoads) {
    ASSERT_GE(NETCTL_LoadDeviceFile(NETSDK_DEMO_DEVICE_FILE), 2);
}

}  // namespace
