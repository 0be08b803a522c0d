/*
 * Checks how the adapter's log-in and log-out turn into calls on the network library, whose
 * answers are scripted by ordinal and whose calls are read back from a journal. A log-in answered
 * with a positive handle fills LoginInfo from the device record and then makes one call of ordinal
 * 9 with that handle; a refused one does neither. Log-out calls ordinal 10 before 7 and returns
 * the answer of 7.
 */
#include "support/NetLibFixture.h"

using namespace testsupport;

namespace {

class Login : public NetLibTest {};

NetDeviceInfo DeviceWords(int32_t kind) {
    NetDeviceInfo device;
    std::memset(&device, 0xEE, sizeof device);  // bytes the adapter must not read
    device.channelCount = 16;
    device.alarmInCount = 4;
    device.alarmOutCount = 2;
    device.diskCount = 3;
    device.videoChannelCount = 7;
    device.ipChannelCount = 4;
    device.deviceKind = kind;
    return device;
}

struct KindCase {
    int32_t kind;
    int32_t deviceType;
    // Expected videoChannels: 7 is videoChannelCount alone, while 11 is 7 + 4, the video and IP
    // counts added, expected for the kinds outside 0 to 3.
    int32_t offset12;
};

TEST_F(Login, LoginInfoByDeviceKind) {
    const KindCase cases[] = {
        {0, 1, 7}, {1, 4, 4}, {2, 2, 7}, {3, 5, 7}, {9, 1, 11}, {-1, 1, 11}, {4, 1, 11},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.kind);
        const NetDeviceInfo device = DeviceWords(c.kind);
        ScriptOut(6, 77, &device, sizeof device);
        LoginInfo info;
        // The filler must be in place before the call, because offset 24 has to read 0x5A5A5A5A
        // afterwards; an adapter that cleared the structure first would fail here.
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(Pexa_LoginDevice("10.1.1.1", 8000, "admin", "secret", &info, 0), 77);
        EXPECT_EQ(info.channelTotal, 16 + 4);
        EXPECT_EQ(info.alarmInputs, 4);
        EXPECT_EQ(info.alarmOutputs, 2);
        EXPECT_EQ(info.videoChannels, c.offset12);
        EXPECT_EQ(info.ipChannels, 4);
        EXPECT_EQ(info.diskCount, 3);
        EXPECT_EQ(info.reserved24, 0x5A5A5A5A) << "offset 24 is never written";
        EXPECT_EQ(info.deviceType, c.deviceType);
    }
}

TEST_F(Login, HandsOverArgumentsAndOpensTheMessageChannel) {
    ScriptOut(6, 77, nullptr, 0);
    LoginInfo info{};
    ASSERT_EQ(Pexa_LoginDevice("10.1.1.1", 65536 + 8000, "admin", "secret", &info, 5), 77);
    const auto logins = JournalOf(6);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_STREQ(logins[0].text[0], "10.1.1.1");
    EXPECT_EQ(logins[0].args[1], 8000) << "port reduced to its low 16 bits";
    EXPECT_STREQ(logins[0].text[1], "admin");
    EXPECT_STREQ(logins[0].text[2], "secret");
    EXPECT_EQ(logins[0].args[5], 0);
    const auto opened = JournalOf(9);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].args[0], 77);
}

TEST_F(Login, RefusedLoginLeavesLoginInfoUntouched) {
    // Zero is a refusal just as the negative values are, and each comes back to the caller
    // unchanged.
    for (int32_t refusal : {-1, 0, -7}) {
        NETCTL_JournalClear();
        ScriptOut(6, refusal, nullptr, 0);
        LoginInfo info;
        std::memset(&info, 0xA5, sizeof info);
        LoginInfo before = info;
        EXPECT_EQ(Pexa_LoginDevice("10.1.1.1", 8000, "admin", "wrong", &info, 0), refusal);
        EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
        EXPECT_TRUE(JournalOf(9).empty()) << "no message channel for a refused log-in";
    }
}

TEST_F(Login, LogoutClosesChannelThenLogsOut) {
    // An answer other than 0 or 1 shows that log-out passes the library's value through whole.
    NETCTL_ScriptResult(7, 123, 1);
    EXPECT_EQ(Pexa_Logout(77), 123);
    const std::vector<int32_t> expected{10, 7};
    EXPECT_EQ(JournalOrdinals(), expected);
    EXPECT_EQ(JournalOf(10)[0].args[0], 77);
    EXPECT_EQ(JournalOf(7)[0].args[0], 77);
}

}  // namespace
