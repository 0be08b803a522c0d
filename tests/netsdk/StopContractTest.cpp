// Calls that end deliveries (stream stops, withdrawing the live data
// callback, log-out, clean-up) return only once the deliveries in progress
// have returned, and no delivery starts afterwards; inside a callback they
// do not wait for the delivery they are called from.
#include "NetSdkFixture.h"

#include <atomic>
#include <deque>
#include <functional>

using namespace netsdktest;

namespace {

// The number that the scripted start calls return, so a test knows its stream in advance and can
// deliver to it.
constexpr int32_t kStream = 61;
const uint8_t kByte = 1;

// Tests open a target, put deliveries for it on numbered lanes and end it while a callback runs.
// Deliveries on one lane run one after another, while different lanes run at once; the tests rely
// on both.
class StopContract : public NetSdkTest {
protected:
    void SetUp() override {
        NetSdkTest::SetUp();
        LoadDevice();
    }
    // Separate from SetUp because the looping tests call it again after each NETCTL_Reset.
    void LoadDevice() { ASSERT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 1); }
    int32_t LogIn() {
        NetDeviceInfo info;
        int32_t error;
        return NETSDK_Login("a", 1, "u", "p", &info, 0, &error);
    }
    // The script makes the start call return the chosen stream number, so no log-in is needed
    // first. The data callback is attached afterwards, in a call of its own.
    static void OpenLive(int32_t stream, NetStreamDataCallback callback, void* user) {
        NETCTL_ScriptResult(15, stream, 1);
        ASSERT_EQ(NETSDK_StartLive(1, nullptr), stream);
        ASSERT_EQ(NETSDK_SetLiveDataCallback(stream, callback, user), 1);
    }

    // A bare list of devices is also a valid file; its address, port, user and password are those
    // that LogIn uses.
    TempDeviceFile file{R"([{"address": "a", "port": 1, "user": "u", "password": "p"}])"};
    // Members, so that they outlive every delivery of the test.
    Recorder recorder;
    // A deque does not move its elements when it grows, so the pointers handed out as `user` in
    // earlier cases stay valid.
    std::deque<Recorder> recorders;
};

// One ending call and what it needs, used in the order open, deliver, stop. `user` is the recorder
// of the current case.
struct StopCase {
    const char* what;
    std::function<void(void* user)> open;  // files the target, with a recorder's callbacks
    std::function<void()> deliver;         // queues one delivery for it on lane 0
    std::function<void(void* user)> stop;  // the ending call
};

TEST_F(StopContract, EndingCallsWaitForTheDeliveryInProgressAndNoneStartsAfter) {
    // Filled in by the log-out case's open function and read by its other two through references,
    // so open has to run first.
    int32_t login = 0;
    const auto data = [] { NETCTL_DeliverStreamData(0, kStream, 1, &kByte, 1); };
    const auto openLive = [](void* user) { OpenLive(kStream, &Recorder::OnData, user); };
    const StopCase cases[] = {
        {"live stop", openLive, data, [](void*) { NETSDK_StopLive(kStream, 0); }},
        {"live data callback withdrawn", openLive, data,
         [](void* user) { NETSDK_DelLiveDataCallback(kStream, &Recorder::OnData, user); }},
        {"playback stop",
         [](void* user) {
             NETCTL_ScriptResult(24, kStream, 1);
             NETSDK_PlayBackByFile(1, nullptr, &Recorder::OnPos, &Recorder::OnData, user);
         },
         data, [](void*) { NETSDK_StopPlayBack(kStream); }},
        {"time playback stop, positions",
         [](void* user) {
             NETCTL_ScriptResult(27, kStream, 1);
             // The callback for data and the one for positions each take their own user pointer;
             // both get the same recorder.
             NETSDK_PlayBackByTime(1, nullptr, &Recorder::OnData, user, &Recorder::OnPos, user);
         },
         [] { NETCTL_DeliverStreamPos(0, kStream, 10, 1); }, [](void*) { NETSDK_StopPlayBack(kStream); }},
        {"download stop",
         [](void* user) {
             NETCTL_ScriptResult(25, kStream, 1);
             NETSDK_DownloadByFileStream(1, nullptr, &Recorder::OnPos, &Recorder::OnChunk, user);
         },
         data, [](void*) { NETSDK_StopPlayBack(kStream); }},
        {"log-out",
         [&](void* user) {
             NETSDK_Init(nullptr, nullptr);
             NETSDK_SetMessageCallback(&Recorder::OnMessage, user);
             login = LogIn();
         },
         [&] { NETCTL_DeliverMessage(0, login, &kByte, 1); }, [&](void*) { NETSDK_Logout(login); }},
        {"clean-up, disconnection notices", [](void* user) { NETSDK_Init(&Recorder::OnDisconnect, user); },
         [] { NETCTL_DeliverDisconnect(0, 3, "a", 1); }, [](void*) { NETSDK_Cleanup(); }},
        {"clean-up, streams", openLive, data, [](void*) { NETSDK_Cleanup(); }},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        NETCTL_Reset();
        LoadDevice();
        // A new recorder per case, so each count starts at zero and a late delivery from an
        // earlier case cannot add to it.
        Recorder& r = recorders.emplace_back();
        // Set before the first delivery, so that its callback stays inside until `hold` is opened.
        r.holding = true;
        c.open(r.user());
        c.deliver();
        c.deliver();  // queued behind the one in progress
        // Without this wait the ending call might run before the delivery has begun and would have
        // nothing to wait for.
        ASSERT_TRUE(r.entered.WaitFor(1));

        std::atomic<bool> returned{false};
        // The ending call is meant to block, so it needs its own thread while this one checks it
        // and then releases the callback.
        std::thread stopper([&] {
            c.stop(r.user());
            returned = true;
        });
        // Shows that the call has really begun to wait; otherwise `returned` could be false just
        // because the thread had not got that far. EXPECT is used because leaving the test here
        // would destroy a thread that is not joined, which ends the program.
        EXPECT_TRUE(WaitUntil([] { return NETCTL_WaitingCalls() == 1; }));
        EXPECT_FALSE(returned.load()) << "returned while a delivery was in progress";
        r.hold.Open();
        stopper.join();
        // Still 1 although two deliveries were queued: the held one finished and the one behind it
        // was dropped.
        EXPECT_EQ(r.count.Value(), 1) << "the delivery in progress has returned";

        // A third delivery, sent after the call has returned, checks that the target itself is
        // gone and not just its queue.
        c.deliver();
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
        EXPECT_EQ(r.count.Value(), 1) << "no delivery after the ending call";
        EXPECT_EQ(NETCTL_WaitingCalls(), 0);
    }
}

// A callback that makes an ending call for its own target, once.
struct SelfStopper {
    std::function<int32_t()> stop;
    // Starts at a value that no case expects, so a stop that did not run or did not return is
    // noticed.
    std::atomic<int32_t> result{-99};
    Counter calls;

    void Deliver() {
        // `calls` is raised after the stop, so the first delivery makes the ending call and a
        // further one would only be counted, turning the expected 1 into 2.
        if (calls.Value() == 0) result = stop();
        calls.Add();
    }
    static int32_t OnData(int32_t, int32_t, const uint8_t*, uint32_t, void* user) {
        static_cast<SelfStopper*>(user)->Deliver();
        return 1;
    }
    static int32_t OnPos(int32_t, uint32_t, uint32_t, void* user) {
        static_cast<SelfStopper*>(user)->Deliver();
        return 1;
    }
    static bool OnMessage(int32_t, const char*, uint32_t, void* user) {
        static_cast<SelfStopper*>(user)->Deliver();
        return true;
    }
};

TEST_F(StopContract, EndingCallsInsideTheirOwnDeliveryDoNotWaitForIt) {
    struct Case {
        const char* what;
        std::function<void(SelfStopper&)> open;
        std::function<int32_t()> stop;
        std::function<void()> deliver;
        int32_t expected;
    };
    int32_t login = 0;
    const auto data = [] { NETCTL_DeliverStreamData(5, kStream, 1, &kByte, 1); };
    const Case cases[] = {
        {"live stop", [](SelfStopper& s) { OpenLive(kStream, &SelfStopper::OnData, &s); },
         [] { return NETSDK_StopLive(kStream, 0); }, data, 1},
        {"playback stop from a position",
         [](SelfStopper& s) {
             NETCTL_ScriptResult(24, kStream, 1);
             NETSDK_PlayBackByFile(1, nullptr, &SelfStopper::OnPos, &SelfStopper::OnData, &s);
         },
         [] { return NETSDK_StopPlayBack(kStream); }, [] { NETCTL_DeliverStreamPos(5, kStream, 2, 1); }, 1},
        {"log-out",
         [&](SelfStopper& s) {
             NETSDK_Init(nullptr, nullptr);
             NETSDK_SetMessageCallback(&SelfStopper::OnMessage, &s);
             login = LogIn();
         },
         [&] { return NETSDK_Logout(login); }, [&] { NETCTL_DeliverMessage(5, login, &kByte, 1); }, 1},
        {"clean-up",
         [](SelfStopper& s) { NETSDK_SetMessageCallback(&SelfStopper::OnMessage, &s); },
         [] {
             NETSDK_Cleanup();
             // The clean-up gives no result to compare, so 0 stands for having returned at all.
             return 0;
         },
         [] { NETCTL_DeliverMessage(5, 9, &kByte, 1); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NETCTL_Reset();
        LoadDevice();
        SelfStopper stopper;
        stopper.stop = c.stop;
        c.open(stopper);
        c.deliver();
        // Whether this one is queued before or after the stop inside the first delivery, it must
        // not reach the callback.
        c.deliver();
        // If the ending call waited for the delivery it is made from, neither could finish and the
        // lane would not become idle.
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1) << "deadlocked";
        EXPECT_EQ(stopper.calls.Value(), 1) << "the queued delivery was dropped";
        EXPECT_EQ(stopper.result.load(), c.expected);
    }
}

// Two streams whose callbacks, running at once, each stop the other stream.
struct CrossStopper {
    int32_t other = 0;
    Counter* bothInside = nullptr;
    std::atomic<int32_t> result{-99};

    static int32_t OnData(int32_t, int32_t, const uint8_t*, uint32_t, void* user) {
        auto* self = static_cast<CrossStopper*>(user);
        self->bothInside->Add();
        // Each callback waits here until both are inside, so each stop is made while the other
        // stream's delivery is in progress. If both stops then waited for the other delivery,
        // neither would return.
        self->bothInside->WaitFor(2);
        self->result = NETSDK_StopLive(self->other, 0);
        return 1;
    }
};

TEST_F(StopContract, TwoCallbacksStoppingEachOthersStreamDoNotDeadlock) {
    Counter bothInside;
    CrossStopper a, b;
    // `a` receives stream 71 and stops 72, and `b` the reverse.
    a.other = 72;
    b.other = 71;
    a.bothInside = b.bothInside = &bothInside;
    OpenLive(71, &CrossStopper::OnData, &a);
    OpenLive(72, &CrossStopper::OnData, &b);
    NETCTL_DeliverStreamData(0, 71, 1, &kByte, 1);
    // Uses a second lane, because on one lane the second callback would not start until the first
    // had returned, and the two could not meet.
    NETCTL_DeliverStreamData(1, 72, 1, &kByte, 1);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_EQ(a.result.load(), 1);
    EXPECT_EQ(b.result.load(), 1);
}

// A message callback stops a stream whose data callback runs on another lane.
struct StreamStopper {
    std::atomic<bool> returned{false};
    static bool OnMessage(int32_t, const char*, uint32_t, void* user) {
        // Made from a message delivery, which is not a delivery of the stream being stopped, so
        // the exception for a call's own delivery does not apply.
        NETSDK_StopLive(kStream, 0);
        static_cast<StreamStopper*>(user)->returned = true;
        return true;
    }
};

TEST_F(StopContract, InsideOneDeliveryAStopStillWaitsForTheStreamsDeliveries) {
    StreamStopper stopper;
    recorder.holding = true;
    OpenLive(kStream, &Recorder::OnData, recorder.user());
    ASSERT_EQ(NETSDK_SetMessageCallback(&StreamStopper::OnMessage, &stopper), 1);
    NETCTL_DeliverStreamData(1, kStream, 1, &kByte, 1);
    // The stream's callback must be inside before the message is sent, or the stop would find no
    // delivery to wait for.
    ASSERT_TRUE(recorder.entered.WaitFor(1));
    NETCTL_DeliverMessage(0, 5, nullptr, 0);
    // Unlike the two crossed streams, the held callback here makes no ending call itself, so
    // waiting for it cannot form a circle.
    EXPECT_TRUE(WaitUntil([] { return NETCTL_WaitingCalls() == 1; }));
    EXPECT_FALSE(stopper.returned.load());
    recorder.hold.Open();
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_TRUE(stopper.returned.load());
}

// While a delivery of another target is held, these calls return at once.
TEST_F(StopContract, EndingCallsWaitOnlyForTheirOwnTarget) {
    ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
    ASSERT_EQ(NETSDK_SetMessageCallback(&Recorder::OnMessage, recorder.user()), 1);
    const int32_t login = LogIn();
    ASSERT_GT(login, 0);
    OpenLive(kStream, &Recorder::OnData, recorder.user());
    recorder.holding = true;
    // Addressed to a login number other than the one logged out below, so the held delivery
    // belongs to neither of the targets being ended.
    NETCTL_DeliverMessage(0, login + 1, nullptr, 0);
    ASSERT_TRUE(recorder.entered.WaitFor(1));

    // The held message is released only at the end of the test, so a log-out or stop that waited
    // for it could not be freed by the line that opens the hold.
    EXPECT_EQ(NETSDK_Logout(login), 1);
    EXPECT_EQ(NETSDK_StopLive(kStream, 0), 1);
    EXPECT_EQ(recorder.count.Value(), 0) << "the held delivery is still in progress";
    recorder.hold.Open();
}

}  // namespace
