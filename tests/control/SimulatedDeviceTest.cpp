// The adapter against the network library's simulated devices: settings from
// the device file, written back and found by the network search, and PTZ
// commands the device keeps.
#include "GbkLocale.h"
#include "support/NetLibFixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace testsupport;

namespace {

// The recorder gives a value for nearly every setting, while the camera leaves out its names,
// network block and flags, so the tests can tell file values from defaults. The third channel name
// is given as raw bytes in the device's code page.
const char* const kDeviceFile = R"({"devices": [
  {"name": "Recorder", "address": "192.168.1.64", "port": 8000, "user": "admin", "password": "sim-1",
   "codePage": "GBK",
   "channelNames": ["大门", "Gate 2", {"hex": "D6D0CEC4"}],
   "network": {"mask": "255.255.0.0", "gateway": "192.168.1.1", "dataPort": 554, "label": "recorder-1"},
   "netFlags": [1, 0, 1, 0]},
  {"name": "Camera", "address": "192.168.1.65", "port": 8001, "user": "admin", "password": "sim-2"}
]})";

// A device file written for one test and removed after it.
class TempDeviceFile {
public:
    // The process id keeps test processes running side by side apart, and the counter does the
    // same for several files within one process.
    explicit TempDeviceFile(const std::string& text)
        : m_path(std::filesystem::temp_directory_path() /
                 ("control_devices_" + std::to_string(getpid()) + "_" + std::to_string(s_next++) + ".json")) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before Load can read the file.
        std::ofstream(m_path) << text;
    }
    ~TempDeviceFile() { std::filesystem::remove(m_path); }
    // Each object owns its file; a copy would remove it while the other one still needed it.
    TempDeviceFile(const TempDeviceFile&) = delete;
    TempDeviceFile& operator=(const TempDeviceFile&) = delete;

    // Gives the number of devices loaded, or -1 when the file is refused.
    int32_t Load() const { return NETCTL_LoadDeviceFile(m_path.string().c_str()); }

private:
    static inline int s_next = 0;
    std::filesystem::path m_path;
};

class SimulatedDevice : public NetLibTest {
protected:
    // The devices must be loaded before the logins, which look them up by address and port. The
    // fatal checks keep a test from running without valid logins.
    void SetUp() override {
        NetLibTest::SetUp();
        ASSERT_EQ(m_file.Load(), 2);
        LoginInfo info{};
        m_recorder = Pexa_LoginDevice("192.168.1.64", 8000, "admin", "sim-1", &info, 0);
        m_camera = Pexa_LoginDevice("192.168.1.65", 8001, "admin", "sim-2", &info, 0);
        ASSERT_GT(m_recorder, 0);
        ASSERT_GT(m_camera, 0);
    }

    // The 0xEE fill makes a field that the read left out differ from a real zero. The check is
    // non-fatal because gtest's ASSERT macros cannot be used in a function that returns a value.
    static DeviceNetConfig Read(int32_t login) {
        DeviceNetConfig config;
        std::memset(&config, 0xEE, sizeof config);
        EXPECT_TRUE(Pexa_GetDevConfig(login, 22, 0, &config, 0, 0, 0));
        return config;
    }

    TempDeviceFile m_file{kDeviceFile};
    int32_t m_recorder = 0;
    int32_t m_camera = 0;
};

TEST_F(SimulatedDevice, ChannelNamesComeBackAsUtf8) {
    // Stays in scope for the whole test, because its destructor puts the previous locale back,
    // also when the next line skips the test.
    GbkLocale locale;
    REQUIRE_GBK_LOCALE(locale);
    // The call is given no table size, so the array must have room for all 32 entries.
    ChannelNameEntry table[32];
    ASSERT_TRUE(Pexa_GetDevConfig(m_recorder, 1, 0, table, 0, 0, 0));
    EXPECT_STREQ(table[0].name, "大门");
    EXPECT_STREQ(table[1].name, "Gate 2");
    EXPECT_STREQ(table[2].name, "中文");
    // The file names three channels; the remaining entries are still filled in, with an empty name
    // and their own index.
    EXPECT_STREQ(table[3].name, "");
    EXPECT_EQ(table[31].index, 31);
}

TEST_F(SimulatedDevice, NetworkSettingsComeFromTheDeviceFile) {
    const DeviceNetConfig recorder = Read(m_recorder);
    EXPECT_STREQ(recorder.addressA, "192.168.1.64") << "the device's address unless given";
    EXPECT_STREQ(recorder.addressB, "255.255.0.0");
    EXPECT_STREQ(recorder.addressC, "192.168.1.1");
    EXPECT_STREQ(recorder.text, "recorder-1");
    EXPECT_EQ(recorder.value92, 8000) << "the device's port unless given";
    EXPECT_EQ(recorder.value96, 554);
    const uint8_t flags[4] = {1, 0, 1, 0};
    EXPECT_EQ(std::memcmp(recorder.flags, flags, 4), 0);

    // Drops the calls made by the logins and the recorder's read, so that the count below covers
    // the camera alone.
    NETCTL_JournalClear();
    const DeviceNetConfig camera = Read(m_camera);
    // The camera has no network block, so this mask and the zero gateway are the defaults.
    EXPECT_STREQ(camera.addressB, "255.255.255.0");
    EXPECT_STREQ(camera.addressC, "0.0.0.0");
    for (uint8_t flag : camera.flags) EXPECT_EQ(flag, 0);
    // The two reads are commands 20 and 9; a read of the flags would have made it three.
    EXPECT_EQ(NETCTL_JournalCountOf(11), 2) << "a device without flags does not offer command 37";
}

TEST_F(SimulatedDevice, WrittenSettingsAreWhatEveryLoginAndTheSearchSee) {
    // Starting from the device's own settings matters, because a write sends every client field,
    // including those this test does not change.
    DeviceNetConfig config = Read(m_recorder);
    std::strcpy(config.addressA, "10.0.0.9");
    std::strcpy(config.text, "renamed");
    config.value92 = 9000;
    const uint8_t flags[4] = {0, 1, 1, 1};
    std::memcpy(config.flags, flags, 4);
    ASSERT_TRUE(Pexa_SetDevConfig(m_recorder, 22, 0, &config, 0));

    LoginInfo info{};
    // The login still uses the old address and port: writing the settings changes what the device
    // reports, not where it is reached.
    const int32_t again = Pexa_LoginDevice("192.168.1.64", 8000, "admin", "sim-1", &info, 0);
    ASSERT_GT(again, 0);
    const DeviceNetConfig reread = Read(again);
    EXPECT_STREQ(reread.addressA, "10.0.0.9");
    EXPECT_STREQ(reread.addressB, "255.255.0.0") << "fields the client did not change stay";
    EXPECT_STREQ(reread.text, "renamed");
    EXPECT_EQ(reread.value92, 9000);
    EXPECT_EQ(std::memcmp(reread.flags, flags, 4), 0);

    // No array size is passed to the search, which can fill up to 100 records.
    FoundDeviceInfo found[100];
    int32_t count = 0;
    ASSERT_TRUE(Pexa_SearchDevice(found, &count, 1000));
    ASSERT_EQ(count, 2);
    // The search reports the written address, port and label, not those from the device file.
    EXPECT_STREQ(found[0].address, "10.0.0.9");
    EXPECT_EQ(found[0].value64, 9000);
    EXPECT_STREQ(found[0].text, "renamed");
}

TEST_F(SimulatedDevice, SearchFindsEveryDevice) {
    FoundDeviceInfo found[100];
    int32_t count = 0;
    ASSERT_TRUE(Pexa_SearchDevice(found, &count, 1000));
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(found[0].address, "192.168.1.64");
    EXPECT_STREQ(found[1].address2, "192.168.1.65");
    EXPECT_EQ(found[1].value64, 8001);
    EXPECT_EQ(found[1].adapterId, kAdapterId);
}

TEST_F(SimulatedDevice, DeviceKeepsTheLatestPtzCommand) {
    PtzParams params{};
    params.value1 = 5;
    params.value2 = 6;
    params.stop = 1;
    ASSERT_TRUE(Pexa_SendPtzCtrl(m_recorder, 2, 4, &params, 0, 0, 0));
    // Code 14 with stop set is sent as command 29 with the values in the client's order, 5 then 6.
    // Code 4 before it sends value2 first, so the state checked below can only be that of the
    // second command.
    ASSERT_TRUE(Pexa_SendPtzCtrl(m_recorder, 2, 14, &params, 0, 0, 0));
    NetPtzState state{};
    ASSERT_TRUE(NETCTL_DevicePtzState("192.168.1.64", 8000, &state));
    EXPECT_EQ(state.count, 2);
    EXPECT_EQ(state.channel, 2);
    EXPECT_EQ(state.command, 29);
    EXPECT_EQ(state.value1, 5);
    EXPECT_EQ(state.value2, 6);
    EXPECT_EQ(state.stop, 1);
    // The state is kept per device: the recorder's commands do not show up at the camera.
    ASSERT_TRUE(NETCTL_DevicePtzState("192.168.1.65", 8001, &state));
    EXPECT_EQ(state.count, 0);
}

TEST_F(SimulatedDevice, RequestsWithoutALoginFail) {
    // The handle was valid until this logout. The requests below are otherwise well formed, PTZ
    // code 0 included, so the ended login is what makes them fail.
    ASSERT_GE(Pexa_Logout(m_camera), 0);
    DeviceNetConfig config{};
    EXPECT_FALSE(Pexa_GetDevConfig(m_camera, 22, 0, &config, 0, 0, 0));
    EXPECT_FALSE(Pexa_SetDevConfig(m_camera, 22, 0, &config, 0));
    PtzParams params{};
    EXPECT_FALSE(Pexa_SendPtzCtrl(m_camera, 0, 0, &params, 0, 0, 0));
}

// Without the two devices that SimulatedDevice loads, since these tests load files of their own.
class SimulatedDeviceFile : public NetLibTest {};

TEST_F(SimulatedDeviceFile, BadSettingsAreRefused) {
    // Left open after a comma: each settings text supplies the last member, and the test adds the
    // closing brackets.
    const char* const device = R"({"address": "10.1.1.1", "port": 8000, "user": "u", )";
    // Each entry breaks one rule. Names must exist in the code page and, given as text, leave room
    // for a NUL in 64 bytes. Hex needs an even number of digits and at most 64 bytes; 130 digits
    // make 65. Flags come as exactly four values that fit a byte, labels have at most 32 bytes,
    // and ports are whole numbers.
    const std::string badSettings[] = {
        R"("channelNames": ["😀"])",                                   // not in GBK
        R"("channelNames": [")" + std::string(64, 'x') + R"("])",      // no room for the NUL
        R"("channelNames": [{"hex": "D6D"}])",
        R"("channelNames": [{"hex": ")" + std::string(130, 'A') + R"("}])",
        R"("codePage": "NO-SUCH-PAGE", "channelNames": ["a"])",
        R"("netFlags": [1, 2, 3])",
        R"("netFlags": [1, 2, 3, 256])",
        R"("network": {"address": "10.0.1"})",
        R"("network": {"label": ")" + std::string(33, 'l') + R"("})",
        R"("network": {"port": 1.5})",
    };
    for (const std::string& settings : badSettings) {
        SCOPED_TRACE(settings);
        // Lives for one pass of the loop, so each file is removed before the next is written.
        const TempDeviceFile file(std::string(R"({"devices": [)") + device + settings + "}]}");
        EXPECT_EQ(file.Load(), -1);
    }
    // Uses the same device prefix as the refused files, which shows that their settings were the
    // cause. 128 hex digits are exactly 64 bytes: a name given in hex may fill the field, while a
    // text of that length may not.
    const TempDeviceFile good(std::string(R"({"devices": [)") + device +
                              R"("channelNames": [{"hex": ")" + std::string(128, 'A') + R"("}],
                                 "network": {"label": ")" + std::string(32, 'l') + R"("}}]})");
    EXPECT_EQ(good.Load(), 1) << "a full 64-byte name and a 32-byte label fit";
}

}  // namespace
