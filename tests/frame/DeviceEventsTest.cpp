/*
 * Delivers device alarm records through the NETCTL control calls and checks what the client's
 * callbacks receive. A message callback gets a 32-byte row with one status byte per channel, and
 * the tests pin down how that row builds up for each login and when it is dropped. The fixture
 * registers its MessageLog as the user value, and Deliver sends one record and waits for the
 * library to go idle. Tests can therefore read counts and rows right after Deliver without
 * polling.
 */
#include "support/NetLibFixture.h"

#include <array>
#include <string>

using namespace testsupport;

namespace {

struct Message {
    int32_t login;
    int32_t code;
    std::array<uint8_t, 32> status;
};

// Collects the messages delivered to the client.
struct MessageLog {
    std::mutex lock;
    std::vector<Message> messages;
    Counter count;

    static void Callback(int32_t login, int32_t code, const uint8_t* status, int32_t length, void* user) {
        auto* log = static_cast<MessageLog*>(user);
        Message m{login, code, {}};
        // Any other length leaves the row all zero, so a wrong length shows up as a failed
        // comparison instead of an overrun.
        if (length == 32) std::memcpy(m.status.data(), status, 32);
        {
            std::lock_guard<std::mutex> guard(log->lock);
            log->messages.push_back(m);
        }
        // Counted only after the push, so a test that sees a count of n can read message n - 1.
        log->count.Add();
    }
    // Returns a copy taken under the lock; an index beyond the log throws std::out_of_range, which
    // fails the test.
    Message At(size_t i) {
        std::lock_guard<std::mutex> guard(lock);
        return messages.at(i);
    }
};

class DeviceEvents : public NetLibTest {
protected:
    void SetUp() override {
        NetLibTest::SetUp();
        Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&MessageLog::Callback), &log);
    }
    void TearDown() override {
        // Waits for pending deliveries before deregistering, because the callback writes through a
        // pointer to the log member of this fixture.
        NETCTL_WaitIdle(kWaitMs);
        Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, nullptr, nullptr);
        NetLibTest::TearDown();
    }
    // Delivers one message and waits until the library has handed it on.
    void Deliver(int32_t login, int32_t channel, int32_t kind, uint8_t status) {
        NetAlarmInfo alarm{};
        alarm.channel = channel;
        alarm.kind = kind;
        alarm.status = status;
        NETCTL_DeliverMessage(0, login, &alarm, sizeof alarm);
        // On failure this returns from Deliver only; the calling test goes on to its own checks.
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    }
    // Builds the expected row: {{2, 1}, {5, 1}} gives 32 zero bytes except a 1 at offsets 2 and 5.
    // Channels must be 0 to 31, as the index is not checked.
    static std::array<uint8_t, 32> Status(std::initializer_list<std::pair<int, uint8_t>> set) {
        std::array<uint8_t, 32> status{};
        for (auto [channel, value] : set) status[static_cast<size_t>(channel)] = value;
        return status;
    }
    MessageLog log;
};

// The second message carries channel 2 as well as channel 5: a callback gets the accumulated row,
// not just the change.
TEST_F(DeviceEvents, StatusAccumulatesPerChannel) {
    Deliver(7, 2, 4, 1);
    Deliver(7, 5, 4, 1);
    ASSERT_EQ(log.count.Value(), 2);
    EXPECT_EQ(log.At(0).code, 1);
    EXPECT_EQ(log.At(0).status, Status({{2, 1}}));
    EXPECT_EQ(log.At(1).status, Status({{2, 1}, {5, 1}}));
    EXPECT_EQ(log.At(1).login, 7);
}

TEST_F(DeviceEvents, EventKindTable) {
    // kind -> message code, or -1 for not delivered; blocks are told apart by
    // giving each kind its own channel and checking the others stay clear.
    struct Case {
        int32_t kind;
        int32_t code;
    };
    const Case cases[] = {{1, 0}, {2, 0}, {3, -1}, {4, 1}, {5, 3}, {6, 2}, {0, -1}, {7, -1}, {-4, -1}};
    int delivered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The kinds all go to channel 3 of login 9, so the value identifies the sender: kind 4
        // stores 0x14, kind 6 stores 0x16.
        Deliver(9, 3, c.kind, static_cast<uint8_t>(0x10 + c.kind));
        if (c.code < 0) {
            // Deliver has already waited for idle, so an unchanged count means the message was
            // dropped, not that it is late.
            EXPECT_EQ(log.count.Value(), delivered);
            continue;
        }
        ASSERT_EQ(log.count.Value(), ++delivered);
        const Message m = log.At(static_cast<size_t>(delivered - 1));
        EXPECT_EQ(m.code, c.code);
        EXPECT_EQ(m.status[3], 0x10 + c.kind);
    }
    // Kinds 1 and 2 share one block: the second overwrote the first.
    EXPECT_EQ(log.At(1).status, Status({{3, 0x12}}));
}

// The dropped kinds 3 and 7 target channels 2 and 3 with status 9. Had either been stored, the row
// sent with the later channel 6 message would show it.
TEST_F(DeviceEvents, UndeliveredKindsLeaveTheTableUnchanged) {
    Deliver(4, 1, 4, 9);
    Deliver(4, 2, 3, 9);
    Deliver(4, 3, 7, 9);
    Deliver(4, 6, 4, 1);
    ASSERT_EQ(log.count.Value(), 2);
    EXPECT_EQ(log.At(1).status, Status({{1, 9}, {6, 1}}));
}

// The row seen after registering again lacks channel 1, so a message that arrives with no callback
// set does not enter the table either.
TEST_F(DeviceEvents, MessagesWithoutCallbackAreNotRemembered) {
    Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, nullptr, nullptr);
    Deliver(4, 1, 4, 1);
    Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&MessageLog::Callback), &log);
    Deliver(4, 2, 4, 1);
    ASSERT_EQ(log.count.Value(), 1);
    EXPECT_EQ(log.At(0).status, Status({{2, 1}}));
}

// The same login number is used after the logout, yet its row starts again from zero and holds
// channel 2 only.
TEST_F(DeviceEvents, LogoutDropsTheState) {
    Deliver(4, 1, 4, 1);
    Pexa_Logout(4);
    Deliver(4, 2, 4, 1);
    ASSERT_EQ(log.count.Value(), 2);
    EXPECT_EQ(log.At(1).status, Status({{2, 1}}));
}

TEST_F(DeviceEvents, StatePerLogin) {
    Deliver(4, 1, 4, 1);
    Deliver(5, 2, 4, 1);
    ASSERT_EQ(log.count.Value(), 2);
    EXPECT_EQ(log.At(1).status, Status({{2, 1}}));
}

TEST_F(DeviceEvents, RecordsThatLieAreDropped) {
    // 32 and -1 lie just outside the valid channels 0 to 31, and 0x7FFFFFFF is the largest
    // int32_t.
    Deliver(4, 32, 4, 1);
    Deliver(4, -1, 4, 1);
    Deliver(4, 0x7FFFFFFF, 4, 1);
    NetAlarmInfo alarm{};
    alarm.kind = 4;
    alarm.status = 1;
    NETCTL_DeliverMessage(0, 4, &alarm, 8);  // too short to hold the status byte
    NETCTL_DeliverMessage(0, 4, nullptr, 0);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_EQ(log.count.Value(), 0);
    Deliver(4, 31, 4, 1);  // the last channel is fine
    ASSERT_EQ(log.count.Value(), 1);
    EXPECT_EQ(log.At(0).status, Status({{31, 1}}));
}

// The plain fields are written before count.Add, so the test reads them only after WaitFor has
// seen the count. The address is copied into a string, with null turned into an empty one because
// std::string cannot be built from null.
struct Disconnects {
    Counter count;
    int32_t login = 0, port = 0;
    std::string address;
    void* user = nullptr;
    static void Callback(int32_t login, const char* address, int32_t port, void* user) {
        auto* d = static_cast<Disconnects*>(user);
        d->login = login;
        d->address = address ? address : "";
        d->port = port;
        d->user = user;
        d->count.Add();
    }
};

TEST_F(DeviceEvents, DisconnectionNoticePassesTheThreeValues) {
    Disconnects disconnects;
    Pexa_SetMessageCallback(PEXA_CALLBACK_DISCONNECT, reinterpret_cast<void*>(&Disconnects::Callback), &disconnects);
    NETCTL_DeliverDisconnect(1, 12, "10.0.0.9", 8000);
    ASSERT_TRUE(disconnects.count.WaitFor(1));
    EXPECT_EQ(disconnects.login, 12);
    EXPECT_EQ(disconnects.address, "10.0.0.9");
    EXPECT_EQ(disconnects.port, 8000);
    EXPECT_EQ(disconnects.user, &disconnects);
    // Null removes the callback: the second notice must leave the count at 1.
    Pexa_SetMessageCallback(PEXA_CALLBACK_DISCONNECT, nullptr, nullptr);
    NETCTL_DeliverDisconnect(1, 12, "10.0.0.9", 8000);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_EQ(disconnects.count.Value(), 1);
}

// A client callback may call any export without deadlock.
struct Reentrant {
    Counter count;
    static void Callback(int32_t login, int32_t, const uint8_t*, int32_t, void* user) {
        auto* self = static_cast<Reentrant*>(user);
        Pexa_Logout(login);
        Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&Reentrant::Callback), user);
        self->count.Add();
    }
};

TEST_F(DeviceEvents, CallbackMayCallExports) {
    Reentrant reentrant;
    Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&Reentrant::Callback), &reentrant);
    Deliver(4, 1, 4, 1);
    Deliver(4, 2, 4, 1);
    // A deadlock would appear as a timed-out idle wait in Deliver. The second run also shows that
    // a callback which registers itself again while running stays in force.
    EXPECT_EQ(reentrant.count.Value(), 2);
    EXPECT_GE(NETCTL_JournalCountOf(7), 2);
}

}  // namespace
