// Device events of the standard devices' library through the adapter's
// exports, against the test rig's recorder (device 1 of its device file,
// whose messages the responder sends as notifications of a subscription
// that must be renewed every 3 s), and the disconnect report when the rig
// is stopped.
#include "RigSupport.h"

#include <pexa_adapter.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <atomic>
#include <cstdlib>

using namespace standardtest;

namespace {

struct Message {
    int32_t login;
    int32_t code;
    std::array<uint8_t, 32> status;
};

struct Messages {
    std::mutex lock;  // guards the list: the callback runs on the library's thread
    std::vector<Message> list;
    std::function<void(int32_t login)> inside;  // run inside each call (outside the lock), when set

    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return list.size();
    }
    std::vector<Message> Copy() {
        std::lock_guard<std::mutex> guard(lock);
        return list;
    }
};

void PEXA_CALL OnMessage(int32_t login, int32_t code, const uint8_t* status, int32_t length, void* user) {
    auto* messages = static_cast<Messages*>(user);
    Message message{login, code, {}};
    if (length == 32) std::copy(status, status + 32, message.status.begin());
    {
        std::lock_guard<std::mutex> guard(messages->lock);
        messages->list.push_back(message);
    }
    if (messages->inside) messages->inside(login);
}

struct Disconnects {
    std::atomic<int> count{0};
    std::atomic<int32_t> login{0};
};

void PEXA_CALL OnDisconnect(int32_t login, const char*, int32_t, void* user) {
    auto* reports = static_cast<Disconnects*>(user);
    reports->login = login;
    ++reports->count;
}

std::string RigScript() { return std::string(STANDARD_RIG_DIR) + "/rig.sh"; }

class RigEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig = ReadRigEnv(std::string(STANDARD_RIG_STATE) + "/rig-events");
        if (rig.empty()) GTEST_SKIP() << SkipReason(std::string(STANDARD_RIG_STATE) + "/rig-events");
        ASSERT_TRUE(Pexa_InitSDK(7));
        Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&OnMessage), &messages);
        Control(rig["RIG_ONVIF_CONTROL"] + "/requests/clear");
    }
    void TearDown() override {
        if (login > 0) Pexa_Logout(login);
        Pexa_UnInitSDK();
        if (!rig.empty()) Control(rig["RIG_ONVIF_CONTROL"] + "/set?events_out_of_order=0");
    }
    int32_t LogIn(std::map<std::string, std::string>& env) {
        LoginInfo info{};
        return Pexa_LoginDevice("127.0.0.1", std::stoi(env["RIG_ONVIF_PORT"]), env["RIG_USER"].c_str(),
                                env["RIG_PASSWORD"].c_str(), &info, 0);
    }
    size_t Requested(const std::string& operation) {
        return static_cast<size_t>(
            Control(rig["RIG_ONVIF_CONTROL"] + "/requests?operation=" + operation, "GET").array().size());
    }

    std::map<std::string, std::string> rig;
    Messages messages;
    int32_t login = 0;
};

}  // namespace

// The device file's messages, as the adapter reports those of the simulator:
// kinds 1 and 2 code 0, 4 code 1, 6 code 2, 5 code 3; kind 3 (a topic the
// library does not know) dropped. Each with the status row of its code.
TEST_F(RigEventsTest, EventsOfEachKindReachTheClient) {
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    ASSERT_TRUE(WaitFor([&] { return messages.Count() >= 5; }, 20));
    const auto list = messages.Copy();
    struct Expected {
        int32_t code;
        std::vector<uint8_t> row;  // the first bytes of the status row; the rest 0
    };
    const std::vector<Expected> expected = {
        {0, {1, 0}},  // kind 1, channel 0, status 1
        {0, {1, 0}},  // kind 2, channel 1, status 0: the row keeps channel 0's
        {1, {1, 0}},  // kind 4, channel 0
        {2, {0, 1}},  // kind 6, channel 1
        {3, {1, 0}},  // kind 5, channel 0
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list[i].login, login) << "message " << i;
        EXPECT_EQ(list[i].code, expected[i].code) << "message " << i;
        std::array<uint8_t, 32> row{};
        std::copy(expected[i].row.begin(), expected[i].row.end(), row.begin());
        EXPECT_EQ(list[i].status, row) << "message " << i;
    }
    // Nothing else in the first second and a half: the unknown topic was dropped.
    for (size_t i = expected.size(); i < list.size(); ++i) EXPECT_TRUE(list[i].code == 0 || list[i].code == 1);
}

TEST_F(RigEventsTest, TheSubscriptionIsRenewedBeforeItEnds) {
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    // Granted 3 s at a time: renewed again and again, the one subscription lives on
    // and its repeated messages (every 3 s) keep coming.
    ASSERT_TRUE(WaitFor([&] { return Requested("Renew") >= 3; }, 20));
    const size_t before = messages.Count();
    EXPECT_TRUE(WaitFor([&] { return messages.Count() >= before + 2; }, 20));
    EXPECT_EQ(Requested("CreatePullPointSubscription"), 1u);
    const QJsonArray subscriptions = Control(rig["RIG_ONVIF_CONTROL"] + "/subscriptions", "GET").array();
    ASSERT_EQ(subscriptions.size(), 1);
    EXPECT_GE(subscriptions[0].toObject()["renewals"].toInt(), 3);
}

TEST_F(RigEventsTest, ADroppedSubscriptionIsMadeAgain) {
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    ASSERT_TRUE(WaitFor([&] { return messages.Count() >= 5; }, 20));
    ASSERT_EQ(Control(rig["RIG_ONVIF_CONTROL"] + "/subscriptions/drop").object()["dropped"].toInt(), 1);
    ASSERT_TRUE(WaitFor([&] { return Requested("CreatePullPointSubscription") == 2; }, 20));
    // The new subscription's schedule starts over: its five messages come again.
    const size_t before = messages.Count();
    EXPECT_TRUE(WaitFor([&] { return messages.Count() >= before + 5; }, 20));
}

TEST_F(RigEventsTest, LogOutUnsubscribes) {
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    ASSERT_TRUE(WaitFor([&] { return Requested("PullMessages") > 0; }, 20));
    const QJsonArray subscriptions = Control(rig["RIG_ONVIF_CONTROL"] + "/subscriptions", "GET").array();
    ASSERT_EQ(subscriptions.size(), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Pexa_Logout(login));
    // The pull in progress ended at once.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    login = 0;
    const QJsonArray unsubscribed =
        Control(rig["RIG_ONVIF_CONTROL"] + "/requests?operation=Unsubscribe", "GET").array();
    ASSERT_EQ(unsubscribed.size(), 1);
    EXPECT_EQ(unsubscribed[0].toObject()["path"].toString(),
              "/onvif/subscription/" + QString::number(subscriptions[0].toObject()["id"].toInt()));
    EXPECT_EQ(unsubscribed[0].toObject()["result"].toString(), "ok");
    EXPECT_TRUE(Control(rig["RIG_ONVIF_CONTROL"] + "/subscriptions", "GET").array().isEmpty());
}

// A log-out from inside the message callback returns without waiting for
// it; no message follows, and the clean-up waits for the channel's thread,
// which has unsubscribed by then.
TEST_F(RigEventsTest, ALogOutInsideTheMessageCallback) {
    std::atomic<int> loggedOut{0};
    messages.inside = [&](int32_t from) {
        if (loggedOut.load() == 0 && Pexa_Logout(from)) loggedOut = 1;
    };
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    ASSERT_TRUE(WaitFor([&] { return loggedOut.load() == 1; }, 20));
    login = 0;
    Pexa_UnInitSDK();
    EXPECT_EQ(messages.Count(), 1u);
    EXPECT_EQ(Requested("Unsubscribe"), 1u);
    ASSERT_TRUE(Pexa_InitSDK(7));  // for TearDown
}

// Notifications whose UtcTime is not monotonic: delivered in the order
// received, none left out.
TEST_F(RigEventsTest, EventsOutOfOrderAreAllDelivered) {
    ASSERT_FALSE(Control(rig["RIG_ONVIF_CONTROL"] + "/set?events_out_of_order=1").isNull());
    login = LogIn(rig);
    ASSERT_GT(login, 0);
    ASSERT_TRUE(WaitFor([&] { return messages.Count() >= 5; }, 20));
    std::map<int32_t, int> codes;
    for (const auto& message : messages.Copy()) ++codes[message.code];
    EXPECT_GE(codes[0], 2);
    EXPECT_GE(codes[1], 1);
    EXPECT_GE(codes[2], 1);
    EXPECT_GE(codes[3], 1);
}

// A rig of its own, stopped under the login: events and media both gone,
// reported once.
TEST(RigEventsStop, TheStoppedDeviceIsReportedOnce) {
    const std::string state = std::string(STANDARD_RIG_STATE) + "/rig-events-stop";
    if (ReadRigEnv(std::string(STANDARD_RIG_STATE) + "/rig-events").empty()) GTEST_SKIP() << "no rig on this machine";
    const std::string stop = RigScript() + " stop '" + state + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(stop.c_str()) >= 0, true);
    ASSERT_EQ(std::system((RigScript() + " start '" + state + "' --device-index 1 >/dev/null").c_str()), 0);
    auto rig = ReadRigEnv(state);
    ASSERT_FALSE(rig.empty());
    ASSERT_TRUE(Pexa_InitSDK(7));
    Disconnects reports;
    Messages messages;
    Pexa_SetMessageCallback(PEXA_CALLBACK_DISCONNECT, reinterpret_cast<void*>(&OnDisconnect), &reports);
    Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&OnMessage), &messages);
    LoginInfo info{};
    const int32_t login = Pexa_LoginDevice("127.0.0.1", std::stoi(rig["RIG_ONVIF_PORT"]), rig["RIG_USER"].c_str(),
                                           rig["RIG_PASSWORD"].c_str(), &info, 0);
    ASSERT_GT(login, 0);
    StreamBytes sink;
    const int32_t stream = Pexa_StartRealPlay(
        login, 0, 0, 0,
        [](int32_t, int32_t, const uint8_t*, uint32_t length, void* user) {
            auto* bytes = static_cast<StreamBytes*>(user);
            std::lock_guard<std::mutex> guard(bytes->lock);
            bytes->bytes.resize(bytes->bytes.size() + length);
        },
        &sink);
    ASSERT_GT(stream, 0);
    EXPECT_TRUE(WaitFor([&] { return sink.Size() > 0 && messages.Count() > 0; }, 20));
    ASSERT_EQ(std::system((RigScript() + " stop '" + state + "' >/dev/null").c_str()), 0);
    EXPECT_TRUE(WaitFor([&] { return reports.count.load() > 0; }, 20));
    Pexa_StopRealPlay(stream, 0, 0);
    Pexa_Logout(login);  // every thread of the login has ended
    Pexa_UnInitSDK();
    EXPECT_EQ(reports.login.load(), login);
    EXPECT_EQ(reports.count.load(), 1);
}
