// What the device file schedules on its own: messages while a message channel
// is open, delivery settings applied at load, and a device's disconnection
// after its first log-in. Files run at pace 1000, so a second is a millisecond.
#include "NetSdkFixture.h"

#include <cmath>

using namespace netsdktest;

namespace {

constexpr const char* kDevice = "10.2.0.1";
constexpr const char* kOther = "10.2.0.2";
// Must equal the 8000 that Device writes into the file, since LogIn asks for this port and a
// device is looked up by address and port together.
constexpr uint16_t kPort = 8000;

// Builds one device object as JSON text. `extra` holds further members without a leading comma,
// which is added here, so an empty `extra` still gives valid JSON. With "disconnectAfterSeconds":
// 1 as `extra`, the object ends in "password": "p", "disconnectAfterSeconds": 1}.
std::string Device(const char* address, const std::string& extra = std::string()) {
    return std::string(R"({"address": ")") + address + R"(", "port": 8000, "user": "u", "password": "p")" +
           (extra.empty() ? "" : ", " + extra) + "}";
}

// Joins ready-made JSON pieces without checking them, so a test can put in something malformed,
// such as a list in place of the delivery object. Several devices are passed as one string with
// commas between them.
std::string File(const std::string& devices, const std::string& delivery = R"({"pace": 1000})") {
    return R"({"delivery": )" + delivery + R"(, "devices": [)" + devices + "]}";
}

// Uses the user and password that Device writes. The tests read a result above 0 as a login and -1
// as a refusal; the error code is dropped.
int32_t LogIn(const char* address) {
    NetDeviceInfo info{};
    int32_t error = -1;
    return NETSDK_Login(address, kPort, "u", "p", &info, 0, &error);
}

NetAlarmInfo Alarm(const Delivery& d) {
    NetAlarmInfo info{};
    // A function that returns a value cannot use ASSERT, so a wrong size is reported and the code
    // goes on. The smaller of the two sizes then keeps the copy inside both buffers, and the
    // fields a short message does not reach stay zero.
    EXPECT_EQ(d.bytes.size(), sizeof info);
    std::memcpy(&info, d.bytes.data(), std::min(d.bytes.size(), sizeof info));
    return info;
}

// Deliveries from index `from` on, all to `login`.
void ExpectAllTo(const std::vector<Delivery>& seen, size_t from, int32_t login) {
    // Passes without checking anything when `from` equals the size, so callers first wait until
    // deliveries beyond `from` have come.
    for (size_t i = from; i < seen.size(); ++i) EXPECT_EQ(seen[i].target, login) << "delivery " << i;
}

// Tests that look at deliveries load a file, register a recorder callback, log in, wait on the
// recorder's count and then call NETCTL_WaitIdle before they copy the list, so that it no longer
// grows while they check it.
class SimSchedule : public NetSdkTest {
protected:
    // Runs before the fixture's members are destroyed, and also after a failed ASSERT. A test that
    // leaves early with a channel open therefore still has its deliveries ended while the recorder
    // exists.
    void TearDown() override {
        NETSDK_Cleanup();
        NetSdkTest::TearDown();
    }
    // A member, so that it outlives every delivery of the test.
    Recorder recorder;
};

TEST_F(SimSchedule, MessagesGoToLoginsWithAnOpenChannelOnly) {
    // Channel 31 and status 255 are the highest values accepted (32 and 256 are refused further
    // down), and kind -2 shows that a kind may be negative. At pace 1000 the first message is due
    // at once, the second after 1 ms and then every millisecond.
    const TempDeviceFile file(File(Device(kDevice, R"("messages": [
        {"channel": 3, "kind": 7, "status": 1, "afterSeconds": 0},
        {"channel": 31, "kind": -2, "status": 255, "afterSeconds": 1, "everySeconds": 1}])")));
    ASSERT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 1);
    ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
    ASSERT_EQ(NETSDK_SetMessageCallback(&Recorder::OnMessage, recorder.user()), 1);
    // Four logins to one device share its schedule but not their channels. `closed` stays without
    // a channel to the end, so a message sent to it in any round would fail ExpectAllTo.
    const int32_t open = LogIn(kDevice), closed = LogIn(kDevice), later = LogIn(kDevice), last = LogIn(kDevice);
    ASSERT_GT(last, 0);

    ASSERT_EQ(NETSDK_StartMessageChannel(open), 1);
    // Four messages are the single one and three repetitions. Repetitions go on until the stop, so
    // more may have come by then, and the loop below checks however many there are.
    ASSERT_TRUE(recorder.count.WaitFor(4));
    ASSERT_EQ(NETSDK_StopMessageChannel(open), 1);
    // Lets deliveries already under way finish, so that the size of `seen` is final and can mark
    // where the next login's messages begin.
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    std::vector<Delivery> seen = recorder.Deliveries();
    ExpectAllTo(seen, 0, open);
    struct Expected {
        int32_t channel, kind, status;
    };
    for (size_t i = 0; i < seen.size(); ++i) {
        // Index 0 is the message due at 0 s, which has no repetition; each later one must be the
        // repeating message, first due at 1 s.
        const Expected want = i == 0 ? Expected{3, 7, 1} : Expected{31, -2, 255};
        const NetAlarmInfo got = Alarm(seen[i]);
        EXPECT_EQ(got.channel, want.channel) << "message " << i;
        EXPECT_EQ(got.kind, want.kind) << "message " << i;
        EXPECT_EQ(got.status, want.status) << "message " << i;
    }

    // While another login receives its schedule, the stopped and the never
    // opened channels get nothing.
    size_t before = seen.size();
    ASSERT_EQ(NETSDK_StartMessageChannel(later), 1);
    // The recorder's count runs on from the first round, so the target is the old size plus four
    // new messages.
    ASSERT_TRUE(recorder.count.WaitFor(static_cast<int>(before) + 4));
    // This round ends the schedule by logging out with the channel still open, where the other two
    // rounds use the stop call.
    ASSERT_EQ(NETSDK_Logout(later), 1);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    seen = recorder.Deliveries();
    ExpectAllTo(seen, before, later);
    EXPECT_EQ(Alarm(seen[before]).channel, 3) << "the schedule starts over for each channel";

    before = seen.size();
    // `last` has been logged in without a channel through both earlier rounds. It must still get
    // the whole schedule now, after one login's stop and another's log-out.
    ASSERT_EQ(NETSDK_StartMessageChannel(last), 1);
    ASSERT_TRUE(recorder.count.WaitFor(static_cast<int>(before) + 4));
    ASSERT_EQ(NETSDK_StopMessageChannel(last), 1);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    ExpectAllTo(recorder.Deliveries(), before, last);
    (void)closed;
}

TEST_F(SimSchedule, AMessageSentOnceIsSentOnce) {
    // The repeating message on the other device paces the test: once it has
    // come three times, the single one is long due.
    const TempDeviceFile file(File(Device(kDevice, R"("messages": [{"channel": 1, "kind": 2, "status": 3, "afterSeconds": 0}])") +
                                   ", " +
                                   Device(kOther, R"("messages": [{"channel": 0, "kind": 0, "status": 0, "afterSeconds": 5, "everySeconds": 5}])")));
    // The result is the number of devices in the file, here two; a refused file gives -1.
    ASSERT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 2);
    ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
    ASSERT_EQ(NETSDK_SetMessageCallback(&Recorder::OnMessage, recorder.user()), 1);
    const int32_t once = LogIn(kDevice), pacer = LogIn(kOther);
    ASSERT_EQ(NETSDK_StartMessageChannel(once), 1);
    ASSERT_EQ(NETSDK_StartMessageChannel(once), 1) << "opening again does not schedule twice";
    ASSERT_EQ(NETSDK_StartMessageChannel(pacer), 1);
    // Four is the single message plus three from the pacer, due 5, 10 and 15 ms after its channel
    // opens. If the single message came twice, the wait would end after two pacer messages, but
    // the count below would be 2 and fail.
    ASSERT_TRUE(recorder.count.WaitFor(4));
    ASSERT_EQ(NETSDK_StopMessageChannel(pacer), 1);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    int onceCount = 0;
    for (const Delivery& d : recorder.Deliveries()) onceCount += d.target == once ? 1 : 0;
    EXPECT_EQ(onceCount, 1);
}

TEST_F(SimSchedule, DeliverySettingsApplyAtLoad) {
    struct Case {
        const char* delivery;  // null: no "delivery" key
        NetDeliverySettings expected;
    };
    // Pace 7 and rate 11 are expected in no case that has a delivery key, so a value the load
    // failed to replace would show. Without the key all four settings stay; with it, even as {},
    // all four are replaced and missing members take their defaults, such as pace 1 and rate 0.
    const NetDeliverySettings before{7, 11, 100, 200};
    // The cases sit on the limits: pace 0 is accepted, chunkMin may equal chunkMax, the rate may
    // be the largest 32-bit unsigned number, and 4194304 is the largest chunk, one below the value
    // refused in the next test.
    const Case cases[] = {
        {nullptr, before},
        {R"({})", {1, 0, NETCTL_DEFAULT_CHUNK_MIN, NETCTL_DEFAULT_CHUNK_MAX}},
        {R"({"pace": 0})", {0, 0, NETCTL_DEFAULT_CHUNK_MIN, NETCTL_DEFAULT_CHUNK_MAX}},
        {R"({"pace": 2.5, "deliveryRate": 4096, "chunkMin": 1, "chunkMax": 1})", {2.5, 4096, 1, 1}},
        {R"({"deliveryRate": 4294967295, "chunkMin": 4194304, "chunkMax": 4194304})",
         {1, 4294967295u, NETCTL_MAX_CHUNK, NETCTL_MAX_CHUNK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delivery ? c.delivery : "no delivery key");
        // Set again for each case, because the file of the case before has overwritten the
        // settings.
        ASSERT_EQ(NETCTL_SetDelivery(&before), 1);
        const std::string devices = Device(kDevice);
        // File takes a std::string, which must not be built from a null pointer, so the text
        // without a delivery key is put together here.
        const TempDeviceFile file(c.delivery ? File(devices, c.delivery) : R"({"devices": [)" + devices + "]}");
        ASSERT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 1);
        NetDeliverySettings got{};
        ASSERT_EQ(NETCTL_GetDelivery(&got), 1);
        // An exact comparison works because 0, 1, 2.5 and 7 have exact binary floating-point
        // values.
        EXPECT_EQ(got.pace, c.expected.pace);
        EXPECT_EQ(got.deliveryRate, c.expected.deliveryRate);
        EXPECT_EQ(got.chunkMin, c.expected.chunkMin);
        EXPECT_EQ(got.chunkMax, c.expected.chunkMax);
    }
}

// A file is taken whole or not at all. Each bad file is loaded over a good one, and neither its
// settings nor its device may appear afterwards.
TEST_F(SimSchedule, InvalidScheduleOrDeliveryRefusesTheFile) {
    struct Case {
        const char* what;
        std::string file;
    };
    // Both helpers put one fault into an otherwise valid file, so the refusal can only come from
    // that fault. The bad files all declare kOther, which the good file lacks.
    const auto withDevice = [](const char* extra) { return File(Device(kOther, extra)); };
    const auto withDelivery = [](const char* delivery) { return File(Device(kOther), delivery); };
    // Numeric cases lie just outside a limit, such as channel 32 or chunkMax 4194305. For
    // repetitions the interval after division by the pace counts: 1 s at pace 100000 is 0.01 ms,
    // below the 0.1 ms allowed, though 1 s alone is harmless. The case of 1e-5 s is 0.01 ms at
    // pace 1 and shorter still at pace 3.
    const Case cases[] = {
        {"delivery not an object", withDelivery("[1]")},
        {"negative pace", withDelivery(R"({"pace": -1})")},
        {"pace as text", withDelivery(R"({"pace": "1"})")},
        {"chunkMin 0", withDelivery(R"({"chunkMin": 0})")},
        {"chunkMax too large", withDelivery(R"({"chunkMax": 4194305})")},
        {"chunkMin above chunkMax", withDelivery(R"({"chunkMin": 10, "chunkMax": 9})")},
        {"fractional rate", withDelivery(R"({"deliveryRate": 1.5})")},
        {"negative rate", withDelivery(R"({"deliveryRate": -1})")},
        {"messages not a list", withDevice(R"("messages": {})")},
        {"message not an object", withDevice(R"("messages": [1])")},
        {"channel 32", withDevice(R"("messages": [{"channel": 32, "kind": 1, "status": 0, "afterSeconds": 0}])")},
        {"negative channel", withDevice(R"("messages": [{"channel": -1, "kind": 1, "status": 0, "afterSeconds": 0}])")},
        {"status 256", withDevice(R"("messages": [{"channel": 0, "kind": 1, "status": 256, "afterSeconds": 0}])")},
        {"fractional kind", withDevice(R"("messages": [{"channel": 0, "kind": 1.5, "status": 0, "afterSeconds": 0}])")},
        {"no kind", withDevice(R"("messages": [{"channel": 0, "status": 0, "afterSeconds": 0}])")},
        {"no afterSeconds", withDevice(R"("messages": [{"channel": 0, "kind": 1, "status": 0}])")},
        {"negative afterSeconds", withDevice(R"("messages": [{"channel": 0, "kind": 1, "status": 0, "afterSeconds": -1}])")},
        {"everySeconds 0", withDevice(R"("messages": [{"channel": 0, "kind": 1, "status": 0, "afterSeconds": 0, "everySeconds": 0}])")},
        // Repetitions more often than every 0.1 ms, once divided by the pace.
        {"everySeconds 1e-9", withDevice(R"("messages": [{"channel": 0, "kind": 1, "status": 0, "afterSeconds": 0, "everySeconds": 1e-9}])")},
        {"everySeconds 1 at pace 1e5",
         File(Device(kOther, R"("messages": [{"channel": 0, "kind": 1, "status": 0, "afterSeconds": 0, "everySeconds": 1}])"),
              R"({"pace": 100000})")},
        {"everySeconds 1e-5 at the default pace",
         R"({"devices": [)" + Device(kOther, R"("messages": [{"channel": 0, "kind": 1, "status": 0, "afterSeconds": 0, "everySeconds": 1e-5}])") + "]}"},
        {"disconnectAfterSeconds 0", withDevice(R"("disconnectAfterSeconds": 0)")},
        {"disconnectAfterSeconds as text", withDevice(R"("disconnectAfterSeconds": "5")")},
    };
    // Pace 3 differs from the default 1 and from every pace in the cases, so settings that were
    // reset or partly applied would be noticed.
    const TempDeviceFile good(File(Device(kDevice), R"({"pace": 3})"));
    ASSERT_EQ(NETCTL_LoadDeviceFile(good.Path().c_str()), 1);
    ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDeviceFile file(c.file);
        EXPECT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), -1);
        NetDeliverySettings got{};
        ASSERT_EQ(NETCTL_GetDelivery(&got), 1);
        EXPECT_EQ(got.pace, 3) << "settings unchanged";
        EXPECT_EQ(LogIn(kOther), -1) << "devices unchanged";
    }
    // The check in the loop shows that no device was added; this one shows that the good file's
    // device was not removed by the refused loads.
    EXPECT_GT(LogIn(kDevice), 0);
}

TEST_F(SimSchedule, APaceRaisedAfterLoadingNeitherSpinsNorHangsTheLogOut) {
    // 0.1 s at pace 1000 is accepted; a pace of 1e12 set later asks for a
    // message every 0.1 ps, which the schedule holds to its shortest interval.
    const TempDeviceFile file(File(Device(kDevice, R"("messages": [
        {"channel": 0, "kind": 1, "status": 0, "afterSeconds": 0, "everySeconds": 0.1}])")));
    // Every 0.1 s at pace 1000 is every 0.1 ms, right at the shortest interval a file may ask for,
    // so the load succeeds.
    ASSERT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 1);
    ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
    ASSERT_EQ(NETSDK_SetMessageCallback(&Recorder::OnMessage, recorder.user()), 1);
    NetDeliverySettings settings{};
    // The settings are read first so that only the pace changes when they are written back.
    ASSERT_EQ(NETCTL_GetDelivery(&settings), 1);
    settings.pace = 1e12;
    ASSERT_EQ(NETCTL_SetDelivery(&settings), 1);
    const int32_t login = LogIn(kDevice);
    ASSERT_GT(login, 0);
    ASSERT_EQ(NETSDK_StartMessageChannel(login), 1);
    // Three messages show that the schedule keeps repeating at its shortest interval and has not
    // stalled.
    ASSERT_TRUE(recorder.count.WaitFor(3));
    EXPECT_EQ(NETSDK_StopMessageChannel(login), 1) << "returns: the schedule's lock is let go between messages";
    EXPECT_EQ(NETSDK_Logout(login), 1);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
}

TEST_F(SimSchedule, DeviceDisconnectsOnceAfterItsFirstLogIn) {
    // At pace 1000 the first device goes after 1 ms, the second after 30 ms:
    // had the first been scheduled again for a later log-in, its notice would
    // come before the second device's.
    const TempDeviceFile file(File(Device(kDevice, R"("disconnectAfterSeconds": 1)") + ", " +
                                   Device(kOther, R"("disconnectAfterSeconds": 30)")));
    ASSERT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 2);
    ASSERT_EQ(NETSDK_Init(&Recorder::OnDisconnect, recorder.user()), 1);
    const int32_t first = LogIn(kDevice);
    ASSERT_GT(first, 0);
    // Waiting here puts the second log-in after the first disconnection, so `again` is a fresh
    // login to a device that has already gone once.
    ASSERT_TRUE(recorder.count.WaitFor(1));
    const int32_t again = LogIn(kDevice);
    const int32_t other = LogIn(kOther);
    ASSERT_GT(other, 0);
    ASSERT_TRUE(recorder.count.WaitFor(2));
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    const std::vector<Delivery> seen = recorder.Deliveries();
    // A second notice for the first device, due 1 ms after `again` logged in, would arrive before
    // the one due at 30 ms and show as a third entry or as a wrong target at index 1.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, 'd');
    EXPECT_EQ(seen[0].target, first);
    // The recorded bytes are the address without a terminating zero, which would make the strings
    // differ.
    EXPECT_EQ(std::string(seen[0].bytes.begin(), seen[0].bytes.end()), kDevice);
    EXPECT_EQ(seen[0].value, kPort);
    EXPECT_EQ(seen[1].target, other);
    EXPECT_EQ(std::string(seen[1].bytes.begin(), seen[1].bytes.end()), kOther);
    // Called after the list has been copied, so a notice it causes cannot disturb the checks
    // above. The result 1 shows that there was a login left to disconnect.
    EXPECT_EQ(NETCTL_DisconnectDevice(kDevice, kPort), 1) << "the later log-in was still connected";
    // A login whose device has disconnected can still be logged out with success.
    EXPECT_EQ(NETSDK_Logout(again), 1);
}

}  // namespace
