/*
 * Exercises scripted answers: NETCTL_Script stores a result for an operation's ordinal, and a
 * matching NETSDK call returns it in place of the simulation's own answer. A script may be limited
 * by count or command and may carry an out-record and an out-count. These tests load no devices
 * and do not initialise the library, so the unscripted calls made here answer 0, which sets them
 * apart from the non-zero scripted results.
 */
#include "NetSdkFixture.h"

#include <array>

using namespace netsdktest;

namespace {

// The value-initialised record carries no out-record and no out-count unless a test adds them.
// Without a command argument the script answers any command.
NetScript Script(int32_t ordinal, int32_t result, int32_t times, int32_t command = NETCTL_ANY_COMMAND) {
    NetScript script{};
    script.ordinal = ordinal;
    script.command = command;
    script.times = times;
    script.result = result;
    return script;
}

void Add(NetScript script) { NETCTL_Script(&script); }

class Scripts : public NetSdkTest {};

TEST_F(Scripts, CountedAnswerFirstInOrderThenTheLatestStanding) {
    // Counted scripts are used up first, in the order added: 20 twice, then 30 once. After that
    // the latest standing script gives 40, so the earlier standing 10 does not appear.
    Add(Script(4, 10, NETCTL_FOREVER));
    Add(Script(4, 20, 2));
    Add(Script(4, 30, 1));
    Add(Script(4, 40, NETCTL_FOREVER));
    Add(Script(7, 99, 1));  // another operation's script is not used
    std::vector<int32_t> results;
    for (int i = 0; i < 5; ++i) results.push_back(NETSDK_SetConnectTime(2000, 1));
    EXPECT_EQ(results, (std::vector<int32_t>{20, 20, 30, 40, 40}));

    NETCTL_ClearScripts();
    EXPECT_EQ(NETSDK_SetConnectTime(-1, 1), 0) << "the simulation answers again";
    EXPECT_EQ(NETSDK_Logout(5), 0);
}

TEST_F(Scripts, InvalidScriptsAreIgnored) {
    // A count of 0 or below that is not NETCTL_FOREVER makes a script invalid. The simulation
    // answers 0 to a connect time of -1, so an accepted script would show as 10 or 11.
    Add(Script(4, 10, 0));
    Add(Script(4, 11, -2));
    Add(Script(3, 12, 1));  // no such operation
    NETCTL_Script(nullptr);
    EXPECT_EQ(NETSDK_SetConnectTime(-1, 1), 0);
}

TEST_F(Scripts, CommandFilterForConfigurationAndPlaybackControl) {
    Add(Script(11, 5, NETCTL_FOREVER, 9));
    Add(Script(11, 6, NETCTL_FOREVER, 20));
    // The SetConfig call with command 9 comes before the one with 20 and must not use up this
    // single answer, since a call that fails the filter does not count.
    Add(Script(12, 7, 1, 20));
    Add(Script(29, 8, NETCTL_FOREVER, 3));
    Add(Script(38, 9, 1, 77));  // PTZ takes no command filter: this answers any call
    uint8_t buffer[8];
    int32_t returned = 0;
    EXPECT_EQ(NETSDK_GetConfig(1, 20, 0, buffer, sizeof buffer, &returned, 100), 6);
    EXPECT_EQ(NETSDK_GetConfig(1, 9, 0, buffer, sizeof buffer, &returned, 100), 5);
    EXPECT_EQ(NETSDK_GetConfig(1, 31, 0, buffer, sizeof buffer, &returned, 100), 0);
    EXPECT_EQ(NETSDK_SetConfig(1, 9, 0, buffer, sizeof buffer, 100), 0);
    EXPECT_EQ(NETSDK_SetConfig(1, 20, 0, buffer, sizeof buffer, 100), 7);
    EXPECT_EQ(NETSDK_PlayBackControl(3, 3, 3), 8);
    EXPECT_EQ(NETSDK_PlayBackControl(3, 0, 0), 0);
    EXPECT_EQ(NETSDK_PTZControl(1, 0, 5, 0, 0, 0, 0), 9);
}

// Each case scripts one operation with a 12-byte out-record and count 7, and
// calls it with room for `room` bytes; bytes beyond the room stay untouched.
TEST_F(Scripts, OutRecordIsCopiedUpToTheCallersSize) {
    std::array<uint8_t, 1024> scripted;  // more than any case scripts
    // Values rise by one from byte to byte, so a copy from a shifted position fails the
    // comparison.
    for (size_t i = 0; i < scripted.size(); ++i) scripted[i] = static_cast<uint8_t>(i + 1);

    // The calls are lambdas without captures, which convert to plain function pointers. Log-in and
    // file search ignore the room because their record has a fixed size.
    struct Case {
        int32_t ordinal;
        uint32_t outSize;
        size_t room;
        int32_t (*call)(void* out, size_t room, int32_t* count);
    };
    const Case cases[] = {
        {6, sizeof(NetDeviceInfo) + 40, sizeof(NetDeviceInfo),
         [](void* out, size_t, int32_t* count) { return NETSDK_Login("a", 1, "u", "p", out, 0, count); }},
        {11, 16, 8,
         [](void* out, size_t room, int32_t* count) {
             return NETSDK_GetConfig(1, 2, 3, out, static_cast<uint32_t>(room), count, 100);
         }},
        {11, 4, 8,
         [](void* out, size_t room, int32_t* count) {
             return NETSDK_GetConfig(1, 2, 3, out, static_cast<uint32_t>(room), count, 100);
         }},
        {22, 2 * sizeof(NetFileRecord), sizeof(NetFileRecord),
         [](void* out, size_t, int32_t* count) { return NETSDK_FindFile(1, nullptr, out, 1, count, 5000); }},
        {40, 100, 60,
         [](void* out, size_t room, int32_t* count) {
             return NETSDK_SearchDevice(static_cast<char*>(out), static_cast<int32_t>(room), count, 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ordinal " << c.ordinal << ", " << c.outSize << " bytes");
        NetScript script = Script(c.ordinal, 42, 1);
        script.out = scripted.data();
        script.outSize = c.outSize;
        script.hasOutCount = 1;
        script.outCount = 7;
        NETCTL_Script(&script);

        // The 16 extra bytes behind the room catch a copy that runs past the caller's size.
        std::vector<uint8_t> out(c.room + 16, 0xCC);
        int32_t count = -1;
        EXPECT_EQ(c.call(out.data(), c.room, &count), 42);
        EXPECT_EQ(count, 7);
        // With 16 bytes scripted and room for 8, 8 are copied; with 4 scripted and room for 8, 4
        // are copied and the remaining 20 of the 24 bytes must still be 0xCC.
        const size_t copied = std::min<size_t>(c.outSize, c.room);
        EXPECT_EQ(std::memcmp(out.data(), scripted.data(), copied), 0);
        for (size_t i = copied; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC) << "byte " << i;
    }
}

TEST_F(Scripts, OutRecordIsCopiedWhenScripted) {
    uint8_t source[4] = {1, 2, 3, 4};
    NetScript script = Script(11, 1, 1);
    script.out = source;
    script.outSize = sizeof source;
    NETCTL_Script(&script);
    // Clearing the source before the call proves that NETCTL_Script took its own copy of the
    // bytes, so a caller may reuse or free its buffer.
    std::memset(source, 0, sizeof source);

    uint8_t out[4] = {};
    int32_t returned = -1;
    EXPECT_EQ(NETSDK_GetConfig(1, 2, 3, out, sizeof out, &returned, 100), 1);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(returned, -1) << "no count scripted: the out-argument stays";
}

TEST_F(Scripts, ScriptedLogInLeavesNoSession) {
    Add(Script(6, 77, 1));
    NetDeviceInfo info;
    int32_t error = 0;
    // The script supplies the return value alone: 77 looks like a handle, but the calls below find
    // no session behind it.
    ASSERT_EQ(NETSDK_Login("a", 1, "u", "p", &info, 0, &error), 77);
    EXPECT_EQ(NETSDK_StartMessageChannel(77), 0);
    EXPECT_EQ(NETSDK_Logout(77), 0);
}

}  // namespace
