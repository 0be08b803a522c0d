// Messages delivered on several library threads at once, while client threads
// log out and replace the callback: no update is lost and nothing crashes.
#include "support/NetLibFixture.h"

#include <atomic>
#include <thread>

using namespace testsupport;

namespace {

constexpr int32_t kSharedLogin = 100;
constexpr int kSharedLanes = 4;
constexpr int kRounds = 300;

// The lock guards lastShared, so a row is never half overwritten by another thread. otherMessages
// needs no lock because it is a lone atomic counter.
struct Tally {
    std::atomic<int> sharedMessages{0};
    std::atomic<int> otherMessages{0};
    std::mutex lock;
    uint8_t lastShared[32] = {};
};

void Count(int32_t login, const uint8_t* status, Tally* tally) {
    if (login != kSharedLogin) {
        ++tally->otherMessages;
        return;
    }
    std::lock_guard<std::mutex> guard(tally->lock);
    std::memcpy(tally->lastShared, status, 32);
    ++tally->sharedMessages;
}

void CallbackA(int32_t login, int32_t, const uint8_t* status, int32_t, void* user) {
    Count(login, status, static_cast<Tally*>(user));
}
// Has the same effect as CallbackA, so swapping the two changes which function is registered but
// not the totals.
void CallbackB(int32_t login, int32_t, const uint8_t* status, int32_t, void* user) {
    Count(login, status, static_cast<Tally*>(user));
}

class EventConcurrency : public NetLibTest {};

TEST_F(EventConcurrency, NoUpdateLostUnderConcurrentDispatchLogoutAndReplacement) {
    Tally tally;
    Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&CallbackA), &tally);

    std::atomic<bool> stop{false};
    std::thread replacer([&] {
        // CallbackA is already in place, so the first pass, with i at 0, registers CallbackB.
        for (int i = 0; !stop; ++i)
            Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE,
                                    reinterpret_cast<void*>(i % 2 ? &CallbackA : &CallbackB), &tally);
    });
    std::thread logouts([&] {
        // These are the logins that lanes 4 to 7 deliver to. Login 100 is never logged out, so its
        // row has to survive the whole run.
        while (!stop)
            for (int32_t login = 200; login < 204; ++login) Pexa_Logout(login);
    });

    // Lanes 0..3: login 100, each lane its own eight channels. Lanes 4..7:
    // logins that the client keeps logging out.
    for (int round = 0; round < kRounds; ++round) {
        for (int lane = 0; lane < NETCTL_LANES; ++lane) {
            NetAlarmInfo alarm{};
            alarm.kind = 4;
            alarm.status = 1;
            if (lane < kSharedLanes) {
                // Lane 2 in round 13 gives 2 * 8 + 5 = 21. No two shared lanes touch the same
                // channel, so a missing byte at the end means one lane's update of the common row
                // overwrote another's.
                alarm.channel = lane * 8 + round % 8;
                NETCTL_DeliverMessage(lane, kSharedLogin, &alarm, sizeof alarm);
            } else {
                alarm.channel = round % 32;
                NETCTL_DeliverMessage(lane, 200 + lane - kSharedLanes, &alarm, sizeof alarm);
            }
        }
    }
    // The deliveries finish before stop is set, which keeps the replacing and logging out going
    // alongside them.
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    stop = true;
    replacer.join();
    logouts.join();

    // 4 lanes times 300 rounds makes 1200 messages; neither a swap of callbacks nor a logout may
    // cost one.
    EXPECT_EQ(tally.sharedMessages.load(), kSharedLanes * kRounds);
    EXPECT_EQ(tally.otherMessages.load(), (NETCTL_LANES - kSharedLanes) * kRounds);

    // One more message shows the whole row: every channel kept its update.
    NetAlarmInfo last{};
    // The channel stays 0, which lane 0 already set in round 0, so this message adds nothing to
    // the row. Sent alone after the idle wait, it is sure to be the last one copied to lastShared.
    last.kind = 4;
    last.status = 1;
    NETCTL_DeliverMessage(0, kSharedLogin, &last, sizeof last);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    std::lock_guard<std::mutex> guard(tally.lock);
    for (int channel = 0; channel < 32; ++channel) EXPECT_EQ(tally.lastShared[channel], 1) << channel;
}

}  // namespace
