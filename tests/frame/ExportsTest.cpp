/*
 * Checks the exported calls that start and release the library, the placeholder exports and the
 * registration of callbacks. Effects are observed in two ways: the NETCTL journal lists the
 * underlying calls by ordinal, and a Received record keeps what a callback was given. Tests of
 * Pexa_InitSDK first release the library and empty the journal, so that only the calls of the new
 * start are compared.
 */
#include "support/NetLibFixture.h"

using namespace testsupport;

namespace {

class Exports : public NetLibTest {};

TEST_F(Exports, InitSdkRegistersCallbacksAndTiming) {
    Pexa_UnInitSDK();
    // The release is journaled too, as ordinal 2, and would otherwise precede the expected 1, 8,
    // 4.
    NETCTL_JournalClear();
    ASSERT_TRUE(Pexa_InitSDK(9));
    const std::vector<int32_t> expected{1, 8, 4};
    EXPECT_EQ(JournalOrdinals(), expected);
    const NetJournalEntry init = JournalOf(1).at(0);
    const NetJournalEntry messages = JournalOf(8).at(0);
    EXPECT_NE(init.args[0], 0) << "disconnection callback";
    EXPECT_NE(init.args[1], 0) << "user value: the manager";
    EXPECT_EQ(messages.args[1], init.args[1]) << "both callbacks get the same manager";
    const NetJournalEntry timing = JournalOf(4).at(0);
    EXPECT_EQ(timing.args[0], 2000);
    EXPECT_EQ(timing.args[1], 1);
}

TEST_F(Exports, InitSdkStopsAtTheFirstFailedStep) {
    struct Case {
        int32_t failingOrdinal;
        int32_t result;
        std::vector<int32_t> calls;
    };
    // Each list ends with the failing step, as nothing may be called after it. The result 0x100 is
    // nonzero as an int32_t, but its low byte is 0, so it counts as a failure.
    const Case cases[] = {
        {1, 0, {1}},
        {8, 0x100, {1, 8}},  // only the low byte counts
        {4, 0, {1, 8, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingOrdinal);
        Pexa_UnInitSDK();
        NETCTL_Reset();
        NETCTL_ScriptResult(c.failingOrdinal, c.result, 1);
        EXPECT_FALSE(Pexa_InitSDK(5));
        EXPECT_EQ(JournalOrdinals(), c.calls);
    }
}

// The second release is not skipped, although no start came in between.
TEST_F(Exports, UnInitSdkTwiceReleasesTwice) {
    Pexa_UnInitSDK();
    Pexa_UnInitSDK();
    EXPECT_EQ(NETCTL_JournalCountOf(2), 2);
}

TEST_F(Exports, PlaceholdersAnswerZeroAndTouchNothing) {
    for (bool initialised : {true, false}) {
        SCOPED_TRACE(initialised);
        // Releases before the journal is cleared, so the release itself does not spoil the count
        // of 0.
        if (!initialised) Pexa_UnInitSDK();
        NETCTL_JournalClear();
        EXPECT_EQ(Pexa_StartTalk(1, 2, 3, 4), 0);
        EXPECT_EQ(Pexa_StopTalk(1, 2), 0);
        EXPECT_EQ(Pexa_SendTalkData(1, 2, 3), 0);
        EXPECT_EQ(Pexa_MakeKeyFrame(1, 2, 3), 0);
        EXPECT_EQ(Pexa_SynDeviceTime(-1), 0);
        EXPECT_EQ(Pexa_IoControl(-1, 0, 1, 2), 0);
        EXPECT_EQ(NETCTL_JournalCount(), 0);
    }
}

// code starts at -1 because 0 is a real message code.
struct Received {
    Counter calls;
    int32_t login = 0, code = -1;
    uint8_t status[32] = {};
    void* user = nullptr;
};

void RecordMessage(int32_t login, int32_t code, const uint8_t* status, int32_t length, void* user) {
    auto* received = static_cast<Received*>(user);
    received->login = login;
    received->code = code;
    if (length == 32) std::memcpy(received->status, status, 32);
    received->user = user;
    // Comes last, so that a test woken by WaitFor finds the other fields filled in.
    received->calls.Add();
}

NetAlarmInfo Alarm(int32_t channel, int32_t kind, uint8_t status) {
    NetAlarmInfo alarm{};
    alarm.channel = channel;
    alarm.kind = kind;
    alarm.status = status;
    return alarm;
}

// The callback is registered while the library is released and must still be called after the
// start. Kind 4 arrives as code 1.
TEST_F(Exports, CallbacksSetBeforeInitStayInForce) {
    Pexa_UnInitSDK();
    Received received;
    Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&RecordMessage), &received);
    ASSERT_TRUE(Pexa_InitSDK(1));
    const NetAlarmInfo alarm = Alarm(2, 4, 1);
    NETCTL_DeliverMessage(0, 31, &alarm, sizeof alarm);
    ASSERT_TRUE(received.calls.WaitFor(1));
    EXPECT_EQ(received.login, 31);
    EXPECT_EQ(received.code, 1);
    EXPECT_EQ(received.user, &received);
}

TEST_F(Exports, AfterUnInitTheOldCallbacksAreGone) {
    Received received;
    Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&RecordMessage), &received);
    Pexa_UnInitSDK();
    ASSERT_TRUE(Pexa_InitSDK(1));
    const NetAlarmInfo alarm = Alarm(2, 4, 1);
    NETCTL_DeliverMessage(0, 31, &alarm, sizeof alarm);
    // Only an idle library proves that the callback was not called; a count of 0 read earlier
    // could just be too soon.
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_EQ(received.calls.Value(), 0);
}

// Registering kind 1 must not replace the message callback, and a null for kind 2 must not clear
// it.
TEST_F(Exports, OtherCallbackKindsChangeNothing) {
    Received received;
    Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&RecordMessage), &received);
    Received other;
    Pexa_SetMessageCallback(1, reinterpret_cast<void*>(&RecordMessage), &other);
    Pexa_SetMessageCallback(2, nullptr, nullptr);
    const NetAlarmInfo alarm = Alarm(0, 4, 1);
    NETCTL_DeliverMessage(0, 31, &alarm, sizeof alarm);
    ASSERT_TRUE(received.calls.WaitFor(1));
    // Waits again after the expected call, so that a late call to other would still be counted.
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_EQ(other.calls.Value(), 0);
}

}  // namespace
