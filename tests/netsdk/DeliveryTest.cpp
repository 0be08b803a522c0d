/*
 * Checks how deliveries queued through the NETCTL calls reach the callbacks that a client
 * registers through the NETSDK calls. A test usually scripts a start's result or registers a
 * callback, queues deliveries on a numbered lane, waits for NETCTL_WaitIdle and then compares what
 * the recorder kept. That wait is what makes the comparison valid, because callbacks run apart
 * from the thread that queues. Where a test needs a delivery to be in progress, it sets a recorder
 * to holding, waits until its callback has been entered, and opens the gate later.
 */
#include "NetSdkFixture.h"

#include <functional>

using namespace netsdktest;

namespace {

constexpr int32_t kStream = 501;

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> list) { return list; }

class Deliveries : public NetSdkTest {
protected:
    // Opens stream kStream by script through the start operation `ordinal`.
    void OpenStream(int32_t ordinal, Recorder::Tag* dataUser = nullptr, Recorder::Tag* posUser = nullptr) {
        // Must come before the start call, which then returns kStream as its handle.
        NETCTL_ScriptResult(ordinal, kStream, 1);
        // Without a tag of its own, a callback gets the recorder's standard user value.
        void* data = dataUser ? static_cast<void*>(dataUser) : recorder.user();
        void* pos = posUser ? static_cast<void*>(posUser) : recorder.user();
        switch (ordinal) {
        case 15:
            // A failed ASSERT leaves only this helper, so the calling test runs on, though it is
            // marked as failed.
            ASSERT_EQ(NETSDK_StartLive(1, nullptr), kStream);
            // A live start takes no callbacks, so the data callback is set in a second call, which
            // needs the handle. No position callback exists here and posUser goes unused.
            ASSERT_EQ(NETSDK_SetLiveDataCallback(kStream, &Recorder::OnData, data), 1);
            break;
        case 24:
            // Operations 24 and 25 take one user value for both callbacks, so posUser has no
            // effect on them; only 27 takes two.
            ASSERT_EQ(NETSDK_PlayBackByFile(1, nullptr, &Recorder::OnPos, &Recorder::OnData, data), kStream);
            break;
        case 25:
            ASSERT_EQ(NETSDK_DownloadByFileStream(1, nullptr, &Recorder::OnPos, &Recorder::OnChunk, data), kStream);
            break;
        case 27:
            ASSERT_EQ(NETSDK_PlayBackByTime(1, nullptr, &Recorder::OnData, data, &Recorder::OnPos, pos), kStream);
            break;
        }
    }
    // Members, so that they outlive every delivery of the test.
    Recorder recorder, other, blocked;
};

TEST_F(Deliveries, NoticesAndMessagesReachTheLibrarysCallbacks) {
    ASSERT_EQ(NETSDK_Init(&Recorder::OnDisconnect, recorder.user()), 1);
    ASSERT_EQ(NETSDK_SetMessageCallback(&Recorder::OnMessage, recorder.user()), 1);
    const uint8_t alarm[12] = {2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};
    NETCTL_DeliverDisconnect(1, 12, "10.0.0.9", 8000);
    // Proves that the disconnect has arrived before the messages are queued, so it is entry 0
    // below.
    ASSERT_TRUE(recorder.count.WaitFor(1));
    // Both messages go to lane 1, which keeps their order, so the indexes 1 and 2 below are fixed.
    NETCTL_DeliverMessage(1, 31, alarm, sizeof alarm);
    NETCTL_DeliverMessage(1, 31, nullptr, 0);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);

    const auto seen = recorder.Deliveries();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, 'd');
    EXPECT_EQ(seen[0].target, 12);
    EXPECT_EQ(std::string(seen[0].bytes.begin(), seen[0].bytes.end()), "10.0.0.9");
    EXPECT_EQ(seen[0].value, 8000);
    EXPECT_EQ(seen[0].user, recorder.user());
    EXPECT_EQ(seen[1].kind, 'm');
    EXPECT_EQ(seen[1].target, 31) << "messages reach the callback for any handle";
    EXPECT_EQ(seen[1].bytes, std::vector<uint8_t>(alarm, alarm + sizeof alarm));
    // A message without data reaches the callback as a null pointer, which the recorder notes
    // apart from the bytes.
    EXPECT_TRUE(seen[2].nullData);
}

// Each start operation files the stream with its callbacks; data and positions
// delivered for it reach them with the stream's user values.
TEST_F(Deliveries, StreamDataAndPositionsReachTheStreamsCallbacks) {
    Recorder::Tag dataTag{&recorder}, posTag{&recorder};
    struct Case {
        int32_t ordinal;
        char dataKind;
        bool hasPos;
    };
    // Operation 25 registers OnChunk, which records kind 'r' where OnData records 's'. A live
    // stream has no position callback, so the position queued for it is dropped and one delivery
    // is expected instead of two.
    const Case cases[] = {{15, 's', false}, {24, 's', true}, {25, 'r', true}, {27, 's', true}};
    size_t seenBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ordinal);
        // Different tags for operation 27 show that each callback gets its own user value and not
        // the other's; the other operations must pass the same tag to both.
        OpenStream(c.ordinal, &dataTag, c.ordinal == 27 ? &posTag : &dataTag);
        const auto payload = Bytes({9, 8, 7, 6, 5});
        NETCTL_DeliverStreamData(2, kStream, 3, payload.data(), static_cast<uint32_t>(payload.size()));
        NETCTL_DeliverStreamPos(2, kStream, 1000, 250);
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);

        const auto all = recorder.Deliveries();
        // The recorder keeps the deliveries of all rounds, so only the new ones are taken. The
        // rounds add 1, 2, 2 and 2, so they start at index 0, 1, 3 and 5.
        const std::vector<Delivery> seen(all.begin() + static_cast<std::ptrdiff_t>(seenBefore), all.end());
        seenBefore = all.size();
        ASSERT_EQ(seen.size(), c.hasPos ? 2u : 1u);
        EXPECT_EQ(seen[0].kind, c.dataKind);
        EXPECT_EQ(seen[0].target, kStream);
        EXPECT_EQ(seen[0].value, 3);
        EXPECT_EQ(seen[0].bytes, payload);
        EXPECT_EQ(seen[0].user, &dataTag);
        if (c.hasPos) {
            EXPECT_EQ(seen[1].kind, 'p');
            EXPECT_EQ(seen[1].total, 1000u);
            EXPECT_EQ(seen[1].done, 250u);
            EXPECT_EQ(seen[1].user, c.ordinal == 27 ? &posTag : &dataTag);
        }
        // All rounds use the same handle, so the stream is stopped before the next start files it
        // anew. Live streams have their own stop call.
        if (c.ordinal == 15)
            NETSDK_StopLive(kStream, 0);
        else
            NETSDK_StopPlayBack(kStream);
    }
}

TEST_F(Deliveries, DeliveriesWithoutATargetAreDropped) {
    const uint8_t byte = 1;
    struct Case {
        const char* what;
        std::function<void(Recorder&)> prepare;
        std::function<void()> deliver;
    };
    // Each row sets up a state in which its delivery has no callback to go to. The lambdas capture
    // byte by reference, which holds because they run within this test.
    const Case cases[] = {
        {"disconnect before init", [](Recorder&) {}, [] { NETCTL_DeliverDisconnect(0, 1, "a", 1); }},
        {"message without callback", [](Recorder&) {}, [&] { NETCTL_DeliverMessage(0, 1, &byte, 1); }},
        {"unknown stream", [](Recorder&) {}, [&] { NETCTL_DeliverStreamData(0, 9, 0, &byte, 1); }},
        {"live stream without data callback",
         [](Recorder&) {
             NETCTL_ScriptResult(15, kStream, 1);
             NETSDK_StartLive(1, nullptr);
         },
         [&] { NETCTL_DeliverStreamData(0, kStream, 0, &byte, 1); }},
        {"live stream has no positions",
         [](Recorder& r) {
             NETCTL_ScriptResult(15, kStream, 1);
             NETSDK_StartLive(1, nullptr);
             NETSDK_SetLiveDataCallback(kStream, &Recorder::OnData, r.user());
         },
         [] { NETCTL_DeliverStreamPos(0, kStream, 1, 1); }},
        {"failed stream start files nothing",
         [](Recorder& r) {
             // The start is given both callbacks but returns a negative result. Data delivered for
             // that very number must still reach neither.
             NETCTL_ScriptResult(24, -10000, 1);
             NETSDK_PlayBackByFile(1, nullptr, &Recorder::OnPos, &Recorder::OnData, r.user());
         },
         [&] { NETCTL_DeliverStreamData(0, -10000, 0, &byte, 1); }},
        {"lane out of range",
         [](Recorder& r) { NETSDK_SetMessageCallback(&Recorder::OnMessage, r.user()); },
         [&] {
             // Valid lanes run from 0 to NETCTL_LANES - 1, so these two lie just outside at either
             // end. The callback is registered, so the lane alone is the reason for the drop.
             NETCTL_DeliverMessage(-1, 1, &byte, 1);
             NETCTL_DeliverMessage(NETCTL_LANES, 1, &byte, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Keeps callbacks and streams of the preceding row from taking this row's delivery. The
        // recorder is not reset with the library, so the check compares its count with the value
        // before.
        NETCTL_Reset();
        const int before = recorder.count.Value();
        c.prepare(recorder);
        c.deliver();
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
        EXPECT_EQ(recorder.count.Value(), before);
    }
}

TEST_F(Deliveries, MessagesOfALoggedOutLoginAreDropped) {
    TempDeviceFile file(R"([{"address": "a", "port": 1, "user": "u", "password": "p"}])");
    // The login below matches this device's address, port, user and password, so it yields a real
    // handle that can be logged out.
    ASSERT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 1);
    ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
    ASSERT_EQ(NETSDK_SetMessageCallback(&Recorder::OnMessage, recorder.user()), 1);
    NetDeviceInfo info;
    int32_t error;
    const int32_t login = NETSDK_Login("a", 1, "u", "p", &info, 0, &error);
    ASSERT_GT(login, 0);
    const uint8_t byte = 1;
    NETCTL_DeliverMessage(0, login, &byte, 1);
    // The first message must be through before the logout, so that the drop checked below can only
    // concern the second one.
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    ASSERT_EQ(NETSDK_Logout(login), 1);
    NETCTL_DeliverMessage(0, login, &byte, 1);
    NETCTL_DeliverMessage(0, login + 100, &byte, 1);  // never issued: the test decides
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    const auto seen = recorder.Deliveries();
    // Three messages were queued for two entries: the one after the logout is missing, while the
    // number that was never a login passes.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, login);
    EXPECT_EQ(seen[1].target, login + 100);
}

TEST_F(Deliveries, DataIsCopiedWhenQueued) {
    ASSERT_EQ(NETSDK_SetMessageCallback(&Recorder::OnMessage, recorder.user()), 1);
    // The callback for the first message now blocks lane 0, so the second message stays queued
    // while its source buffer is overwritten.
    recorder.holding = true;
    const uint8_t first = 0;
    NETCTL_DeliverMessage(0, 1, &first, 1);
    ASSERT_TRUE(recorder.entered.WaitFor(1));  // lane 0 is busy now
    std::vector<uint8_t> record = Bytes({1, 2, 3});
    NETCTL_DeliverMessage(0, 2, record.data(), 3);
    // The size stays at 3, so the zeros go into the same memory that was passed. A queue that kept
    // only the pointer would deliver 0, 0, 0.
    record.assign(3, 0);
    recorder.hold.Open();
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    ASSERT_EQ(recorder.Deliveries().size(), 2u);
    EXPECT_EQ(recorder.Deliveries()[1].bytes, Bytes({1, 2, 3}));
}

TEST_F(Deliveries, EachLaneKeepsItsOrderAndLanesRunInParallel) {
    ASSERT_EQ(NETSDK_SetMessageCallback(&Recorder::OnMessage, recorder.user()), 1);
    constexpr int32_t kPerLane = 500;
    for (int32_t i = 0; i < kPerLane; ++i)
        for (int32_t lane = 0; lane < NETCTL_LANES; ++lane) {
            // A local that is gone after this pass; the call copies its bytes when it queues them.
            const int32_t number = i;
            NETCTL_DeliverMessage(lane, lane, &number, sizeof number);
        }
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    std::vector<int32_t> next(NETCTL_LANES, 0);
    for (const Delivery& d : recorder.Deliveries()) {
        int32_t number;
        ASSERT_EQ(d.bytes.size(), sizeof number);
        std::memcpy(&number, d.bytes.data(), sizeof number);
        // The login number carries the lane, so target picks that lane's counter. Numbers within a
        // lane must come as 0, 1, 2 and so on, while lanes may mix freely; a lost, doubled or
        // swapped message breaks the match.
        ASSERT_EQ(number, next[static_cast<size_t>(d.target)]++) << "lane " << d.target;
    }
    // Catches messages missing at a lane's end, which the order check cannot see.
    for (int32_t lane = 0; lane < NETCTL_LANES; ++lane) EXPECT_EQ(next[static_cast<size_t>(lane)], kPerLane);

    // A blocked lane does not hold up another one.
    blocked.holding = true;
    // Streams 7 and 8 get separate recorders, so holding the first on lane 0 leaves the second
    // free to run on lane 1.
    NETCTL_ScriptResult(24, 7, 1);
    NETSDK_PlayBackByFile(1, nullptr, &Recorder::OnPos, &Recorder::OnData, blocked.user());
    NETCTL_ScriptResult(24, 8, 1);
    NETSDK_PlayBackByFile(1, nullptr, &Recorder::OnPos, &Recorder::OnData, other.user());
    NETCTL_DeliverStreamPos(0, 7, 1, 1);
    ASSERT_TRUE(blocked.entered.WaitFor(1));
    NETCTL_DeliverStreamPos(1, 8, 1, 1);
    // Checked while lane 0 is still held; after the gate opens, the arrival would prove nothing
    // about parallel lanes.
    EXPECT_TRUE(other.count.WaitFor(1));
    blocked.hold.Open();
}

TEST_F(Deliveries, WaitIdleTimesOutWhileADeliveryRuns) {
    ASSERT_EQ(NETSDK_SetMessageCallback(&Recorder::OnMessage, recorder.user()), 1);
    recorder.holding = true;
    NETCTL_DeliverMessage(3, 1, nullptr, 0);
    ASSERT_TRUE(recorder.entered.WaitFor(1));
    // With a timeout of 0 the call reports the state at once: 0, as the callback on lane 3 is
    // still inside its gate.
    EXPECT_EQ(NETCTL_WaitIdle(0), 0);
    recorder.hold.Open();
    EXPECT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
}

// A callback that queues further deliveries, on its own and on other lanes;
// WaitIdle covers them all.
bool ChainMessage(int32_t login, const char*, uint32_t, void* user) {
    // The next message is queued before this callback returns, so there is no idle moment between
    // links at which WaitIdle could end early. A login of 0 ends the chain.
    if (login > 0) NETCTL_DeliverMessage(login % NETCTL_LANES, login - 1, nullptr, 0);
    static_cast<Counter*>(user)->Add();
    return true;
}

TEST_F(Deliveries, CallbacksMayQueueDeliveries) {
    Counter calls;
    ASSERT_EQ(NETSDK_SetMessageCallback(&ChainMessage, &calls), 1);
    NETCTL_DeliverMessage(0, 40, nullptr, 0);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    // Logins 40 down to 0 make 41 calls.
    EXPECT_EQ(calls.Value(), 41);
}

int32_t Throwing(int32_t, int32_t, const uint8_t*, uint32_t, void*) { throw std::runtime_error("callback"); }

TEST_F(Deliveries, ACallbackThatThrowsDoesNotEndItsLane) {
    NETCTL_ScriptResult(24, 7, 1);
    NETSDK_PlayBackByFile(1, nullptr, nullptr, &Throwing, nullptr);
    NETCTL_ScriptResult(24, 8, 1);
    NETSDK_PlayBackByFile(1, nullptr, &Recorder::OnPos, &Recorder::OnData, recorder.user());
    // Both streams share lane 4 and the throwing one goes first, so the second delivery arrives
    // only if the lane survives the exception.
    NETCTL_DeliverStreamData(4, 7, 0, nullptr, 0);
    NETCTL_DeliverStreamData(4, 8, 0, nullptr, 0);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_EQ(recorder.count.Value(), 1);
}

}  // namespace
