// Device events: the notifications read from subscription answers and
// mapped to NetAlarmInfo records, and the event channel against a scripted
// event service (subscription, pulls, renewal, a new subscription after a
// fault, Unsubscribe at the stop, a device that goes away, broken answers).
#include "EventChannel.h"
#include "Library.h"
#include "EventDevice.h"
#include "RigSupport.h"
#include "Soap.h"

#include <NetSDKControl.h>

#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace standard;
using namespace standardtest;

namespace {

// Tests queue these two topics most often. The cases below also write topic paths behind other
// prefixes, such as "other:" and "x:", because a device may bind any prefix to the namespace.
constexpr const char* kDigitalInput = "tns1:Device/Trigger/DigitalInput";
constexpr const char* kMotion = "tns1:VideoSource/MotionAlarm";

// Wraps the notifications in a pull answer and parses it, giving null when the envelope is not a
// usable answer. The text goes into the caller's string, which callers declare before the document
// so that it outlives it. The two times lie 10.5 seconds apart, which gives the 10500 ms checked
// below.
std::unique_ptr<XmlElement> PullAnswer(const std::string& notifications, std::string& keep) {
    keep = EventEnvelope("<ev:PullMessagesResponse><ev:CurrentTime>2026-12-26T10:00:00Z</ev:CurrentTime>"
                         "<ev:TerminationTime>2026-12-26T10:00:10.500Z</ev:TerminationTime>" +
                         notifications + "</ev:PullMessagesResponse>");
    SoapAnswer answer = ReadSoapAnswer(keep);
    return answer.Ok() ? std::move(answer.document) : nullptr;
}

// The event channel of a login to the scripted device, and what it delivered.
class Channel {
public:
    // Searches for the services, wires the hooks to this object and starts the channel, so a test
    // has a running channel as soon as the object exists.
    explicit Channel(EventDevice& device, ConnectSettings settings = {2000, 1})
        : m_device("127.0.0.1", device.port(), {"admin", "secret"}, settings, nullptr) {
        // Kept as a flag for the test to check, since googletest's fatal assertions cannot be used
        // in a constructor.
        found = m_device.FindServices().Ok();
        EventChannel::Hooks hooks;
        // Runs on the channel's thread with the records locked, and the inside function runs under
        // that same lock. That function must therefore not call Delivered() or take the lock
        // itself: the mutex is not recursive.
        hooks.deliver = [this](const NetAlarmInfo& record) {
            std::lock_guard<std::mutex> guard(lock);
            records.push_back(record);
            if (inside) inside();
        };
        hooks.reportLost = [this] { ++lostReports; };
        // Answers from the counter that reportLost raises, so after the first report the channel
        // finds the device marked as lost already.
        hooks.lost = [this] { return lostReports.load() > 0; };
        // The position of a token in its list is its channel number: "vs1" is video channel 1 and
        // "input0" is input channel 0.
        channel = std::make_shared<EventChannel>(m_device, settings, EventSources{{"vs0", "vs1"}, {"input0", "input1"}},
                                                 hooks);
        channel->Start(nullptr);
    }
    // The hooks point into this object, so the channel has to be stopped before the members go.
    // This also covers a test that returns early from a failed ASSERT; where the test stopped the
    // channel itself, this is a second Stop.
    ~Channel() { channel->Stop(); }
    // Takes the lock, so a test that already holds it reads records.size() directly instead.
    size_t Delivered() {
        std::lock_guard<std::mutex> guard(lock);
        return records.size();
    }

    bool found = false;
    std::mutex lock;  // guards the records: the channel's thread adds them
    std::vector<NetAlarmInfo> records;
    std::function<void()> inside;  // run inside each delivery, when set
    // Atomic because the hooks change it on the channel's thread while the tests poll it without
    // the lock.
    std::atomic<int> lostReports{0};
    std::shared_ptr<EventChannel> channel;

private:
    OnvifDevice m_device;
};

}  // namespace

TEST(EventMessages, ReadsTimesAndNotificationsWhateverThePrefix) {
    std::string text;
    const auto document = PullAnswer(Notification(kMotion, "Source", "vs1", "State", "true", "Initialized",
                                                  "2026-12-26T11:00:00.250+01:00") +
                                         Notification("other:Device/Trigger/DigitalInput", "InputToken", "input0",
                                                      "LogicalState", "false"),
                                     text);
    ASSERT_TRUE(document);
    const SubscriptionAnswer answer = ReadSubscriptionAnswer(*document->Path("Body/PullMessagesResponse"));
    ASSERT_TRUE(answer.currentMs && answer.terminationMs);
    EXPECT_EQ(*answer.terminationMs - *answer.currentMs, 10500);
    ASSERT_EQ(answer.notifications.size(), 2u);
    EXPECT_EQ(answer.notifications[0].topic, kMotion);
    EXPECT_EQ(answer.notifications[0].operation, "Initialized");
    // 11:00:00.250 at +01:00 is 10:00:00.250 UTC, a quarter of a second after the answer's current
    // time of 10:00:00Z. The zone offset has to be subtracted for this to hold.
    EXPECT_EQ(answer.notifications[0].utcMs, *answer.currentMs + 250);
    EXPECT_EQ(answer.notifications[0].source, (EventItems{{"Source", "vs1"}}));
    // The second notification has another prefix and other item names. Its state must land in the
    // data items, apart from the token in the source items.
    EXPECT_EQ(answer.notifications[1].data, (EventItems{{"LogicalState", "false"}}));
}

TEST(EventMessages, TopicsMapToTheMessageKinds) {
    const EventSources sources{{"vs0", "vs1"}, {"input0", "input1"}};
    // One notification and the record expected from it. For kind 0 the channel and status are not
    // compared, since there is no record to hold them.
    struct Case {
        std::string notification;
        int32_t channel, kind, status;  // kind 0: dropped
    };
    // The state counts as set for "true", "1" and "TRUE", while "maybe" drops the notification. A
    // token missing from the list falls back to its number, so "DI_7" gives channel 7; "DI_32" is
    // out of range, and the twelve-digit number would not fit 32 bits, so it must not wrap round
    // to a valid channel. Topics match as a whole path: "MotionAlarm/Extra" is dropped although it
    // begins like a known topic. A "Deleted" operation is dropped even with a valid source and
    // state.
    const std::vector<Case> cases = {
        {Notification(kDigitalInput, "InputToken", "input1", "LogicalState", "true"), 1, 1, 1},
        {Notification(kDigitalInput, "InputToken", "DI_7", "LogicalState", "false"), 7, 1, 0},  // by its number
        {Notification(kMotion, "Source", "vs1", "State", "1"), 1, 4, 1},
        {Notification("x:VideoSource/SignalLoss", "Source", "vs0", "State", "TRUE"), 0, 5, 1},
        {Notification("tns1:VideoSource/GlobalSceneChange/ImagingService", "Source", "vs0", "State", "false"), 0, 6, 0},
        {Notification("tns1:Rig/Unknown", "Source", "vs0", "State", "true"), 0, 0, 0},
        {Notification("tns1:VideoSource/MotionAlarm/Extra", "Source", "vs0", "State", "true"), 0, 0, 0},
        {Notification(kMotion, "Source", "vs0", "State", "true", "Deleted"), 0, 0, 0},
        {Notification(kMotion, "Source", "vs0", "State", "maybe"), 0, 0, 0},
        {Notification(kMotion, "VideoSource", "vs0", "State", "true"), 0, 0, 0},  // no Source item
        {Notification(kMotion, "Source", "camera", "State", "true"), 0, 0, 0},    // names no channel
        {Notification(kDigitalInput, "InputToken", "DI_32", "LogicalState", "true"), 0, 0, 0},
        {Notification(kDigitalInput, "InputToken", "DI_123456789012", "LogicalState", "true"), 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string text;
        const auto document = PullAnswer(c.notification, text);
        ASSERT_TRUE(document) << c.notification;
        const auto answer = ReadSubscriptionAnswer(*document->Path("Body/PullMessagesResponse"));
        ASSERT_EQ(answer.notifications.size(), 1u);
        const MappedEvent mapped = MapNotification(answer.notifications[0], sources);
        if (c.kind == 0) {
            EXPECT_FALSE(mapped.record) << c.notification;
            // A dropped notification has to come with a reason. The same text explains the failure
            // when a record was expected but is missing.
            EXPECT_FALSE(mapped.dropped.empty()) << c.notification;
            continue;
        }
        ASSERT_TRUE(mapped.record) << c.notification << ": " << mapped.dropped;
        EXPECT_EQ(mapped.record->channel, c.channel) << c.notification;
        EXPECT_EQ(mapped.record->kind, c.kind) << c.notification;
        EXPECT_EQ(mapped.record->status, c.status) << c.notification;
    }
}

TEST(EventMessages, TimesAndDurations) {
    // The parser gives an optional, so text it cannot read compares unequal to the number and
    // fails the check instead of crashing it.
    EXPECT_EQ(ParseXsDateTime("1970-01-01T00:00:01Z"), 1000);
    // 01:00:01.5 at +01:00 is one and a half seconds after the epoch in UTC, hence 1500.
    EXPECT_EQ(ParseXsDateTime("1970-01-01T01:00:01.5+01:00"), 1500);
    EXPECT_EQ(ParseXsDateTime("1970-01-01T00:00:02"), 2000);  // no zone: as UTC
    // An empty text, plain words, month 13 and hour 25 must each give no value, rather than a time
    // rolled over into the next year or day.
    for (const char* bad : {"", "yesterday", "2026-13-01T00:00:00Z", "2026-12-26T25:00:00Z"})
        EXPECT_FALSE(ParseXsDateTime(bad)) << bad;
    EXPECT_EQ(XsDuration(5000), "PT5S");
    // A remainder below one second is written as three digits, while whole seconds, as in the line
    // above, carry no fraction.
    EXPECT_EQ(XsDuration(1250), "PT1.250S");
    // A negative time becomes zero, so a request never carries a negative duration.
    EXPECT_EQ(XsDuration(-3), "PT0S");
}

TEST(EventChannel, DeliversNotificationsInTheOrderSent) {
    EventDevice device;
    Channel channel(device);
    ASSERT_TRUE(channel.found);
    // The first pull proves that a subscription exists before anything is queued for it.
    ASSERT_TRUE(WaitFor([&] { return device.Count("PullMessages") > 0; }));
    // Out of order by their times: delivered as the device sent them.
    device.Queue(Notification(kMotion, "Source", "vs1", "State", "true", "Changed", "2026-12-26T10:00:05Z"));
    // The unknown topic sits between two known ones. It must vanish without holding up the one
    // behind it, so three notifications give two records.
    device.Queue(Notification("tns1:Rig/Unknown", "Source", "vs0", "State", "true"));
    device.Queue(Notification(kDigitalInput, "InputToken", "input0", "LogicalState", "true", "Changed",
                              "2026-12-26T10:00:01Z"));
    ASSERT_TRUE(WaitFor([&] { return channel.Delivered() >= 2; }));
    // Declared after the channel, so the lock is released before the channel's destructor stops
    // the thread, which may need the lock for a delivery.
    std::lock_guard<std::mutex> guard(channel.lock);
    ASSERT_EQ(channel.records.size(), 2u);
    EXPECT_EQ(channel.records[0].kind, 4);
    EXPECT_EQ(channel.records[0].channel, 1);
    EXPECT_EQ(channel.records[1].kind, 1);
    EXPECT_EQ(channel.records[1].channel, 0);
    // The bytes joined by OR are zero only if each of them is, so no stray memory reaches the
    // caller in the reserved part.
    for (const auto& record : channel.records) EXPECT_EQ(record.reserved9[0] | record.reserved9[1] | record.reserved9[2], 0);
    // The pulls went to the subscription's address.
    for (const auto& operation : device.Operations())
        if (operation.rfind("PullMessages", 0) == 0) {
            EXPECT_EQ(operation, "PullMessages /onvif/subscription/1");
        }
}

TEST(EventChannel, RenewsBeforeTheTerminationTime) {
    EventDevice device;
    // With 2000 ms granted, a renewal is due after about one second, which keeps the wait for two
    // of them short.
    device.Set([](EventDevice::Script& s) { s.grantMs = 2000; });
    Channel channel(device);
    // Renewed after half the time granted, again and again; the subscription lives on.
    ASSERT_TRUE(WaitFor([&] { return device.Count("Renew") >= 2; }));
    // Still a single subscription after two renewals: the channel extended it instead of replacing
    // it.
    EXPECT_EQ(device.Count("CreatePullPointSubscription"), 1u);
    device.Queue(Notification(kMotion, "Source", "vs0", "State", "true"));
    EXPECT_TRUE(WaitFor([&] { return channel.Delivered() == 1; }));
}

TEST(EventChannel, SubscribesAgainAfterTheDeviceDroppedTheSubscription) {
    EventDevice device;
    Channel channel(device);
    ASSERT_TRUE(WaitFor([&] { return device.Count("PullMessages") > 0; }));
    device.DropSubscriptions();
    ASSERT_TRUE(WaitFor([&] { return device.Count("CreatePullPointSubscription") == 2; }));
    device.Queue(Notification(kMotion, "Source", "vs0", "State", "true"));
    EXPECT_TRUE(WaitFor([&] { return channel.Delivered() == 1; }));
    // A dropped subscription is a fault of the subscription only. The device still answers, so it
    // must not be reported as lost.
    EXPECT_EQ(channel.lostReports.load(), 0);
}

// Pauses grow while subscriptions keep failing and end with one that works:
// a later fault gets a new subscription at once again.
TEST(EventChannel, AWorkingSubscriptionEndsThePauses) {
    EventDevice device;
    // Only the pulls are broken. Each subscription is granted and then fails at its pull, so the
    // channel keeps making new ones and its pauses build up.
    device.Set([](EventDevice::Script& s) { s.pullOverride = "<notsoap"; });
    Channel channel(device);
    // The second subscription comes at once and the third only after a pause, so by now there is a
    // pause that could be carried over.
    ASSERT_TRUE(WaitFor([&] { return device.Count("CreatePullPointSubscription") >= 3; }));
    device.Set([](EventDevice::Script& s) { s.pullOverride.clear(); });
    device.Queue(Notification(kMotion, "Source", "vs0", "State", "true"));
    ASSERT_TRUE(WaitFor([&] { return channel.Delivered() == 1; }));
    // The number of failed rounds depends on timing, so the next subscription is counted from here
    // and not from a fixed number.
    const size_t made = device.Count("CreatePullPointSubscription");
    // Taken before the drop so that the whole wait is measured. A pause left over from the failed
    // rounds would add to it and break the limit below.
    const auto dropped = std::chrono::steady_clock::now();
    device.DropSubscriptions();
    ASSERT_TRUE(WaitFor([&] { return device.Count("CreatePullPointSubscription") == made + 1; }));
    EXPECT_LT(std::chrono::steady_clock::now() - dropped, std::chrono::milliseconds(1000));
}

TEST(EventChannel, AStopEndsAHeldPullAtOnceAndUnsubscribes) {
    EventDevice device;
    // The device now holds its answer to a pull, so the channel's thread is inside a request when
    // the stop arrives.
    device.Set([](EventDevice::Script& s) { s.hold = true; });
    Channel channel(device);
    ASSERT_TRUE(WaitFor([&] { return device.Count("PullMessages") > 0; }));
    const auto start = std::chrono::steady_clock::now();
    channel.channel->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    // Read straight after Stop with no waiting, so Stop may return only once the Unsubscribe has
    // been sent, and nothing may follow it.
    const auto operations = device.Operations();
    EXPECT_EQ(operations.back(), "Unsubscribe /onvif/subscription/1");
}

TEST(EventChannel, AStopFromInsideTheCallbackDoesNotWait) {
    EventDevice device;
    Channel channel(device);
    std::atomic<bool> returned{false};
    // Runs on the channel's own thread, within the delivery. A Stop that waited for that thread
    // here would wait for itself forever, so the flag set after it shows that Stop came back.
    channel.inside = [&] {
        channel.channel->Stop();
        returned = true;
    };
    ASSERT_TRUE(WaitFor([&] { return device.Count("PullMessages") > 0; }));
    // The two are queued together and the first delivery stops the channel, so the second one must
    // be discarded.
    device.Queue(Notification(kMotion, "Source", "vs0", "State", "true") +
                 Notification(kMotion, "Source", "vs1", "State", "true"));
    ASSERT_TRUE(WaitFor([&] { return returned.load(); }));
    // The clean-up joins the thread, which has unsubscribed by then.
    EventChannel::JoinStopped();
    EXPECT_EQ(device.Count("Unsubscribe"), 1u);
    EXPECT_EQ(channel.Delivered(), 1u);  // none after the stop
}

TEST(EventChannel, ADeviceThatStopsAnsweringIsReportedLostOnce) {
    EventDevice device;
    Channel channel(device, {500, 1});
    ASSERT_TRUE(WaitFor([&] { return device.Count("PullMessages") > 0; }));
    device.Set([](EventDevice::Script& s) { s.down = true; });
    ASSERT_TRUE(WaitFor([&] { return channel.lostReports.load() > 0; }));
    channel.channel->Stop();
    // Checked after Stop, when the thread has ended, so a second report would have been counted by
    // now.
    EXPECT_EQ(channel.lostReports.load(), 1);
    EXPECT_EQ(device.Count("Unsubscribe"), 0u);  // nobody to tell
}

// A subscription named by reference parameters (one address for all):
// every request to it carries them back as headers, with its WS-Addressing
// action and address; one with too many is not used.
TEST(EventChannel, ReferenceParametersGoBackAsHeaders) {
    EventDevice device;
    device.Set([](EventDevice::Script& s) {
        // The short grant forces a Renew within the test, so that all three kinds of request can
        // be examined.
        s.grantMs = 2000;
        s.referenceParameters = "<v:SubscriptionId xmlns:v=\"urn:vendor\" v:kind=\"pull\">sub-42</v:SubscriptionId>";
    });
    Channel channel(device);
    ASSERT_TRUE(WaitFor([&] { return device.Count("Renew") > 0 && device.Count("PullMessages") > 1; }));
    // Stop comes before the requests are read, because it is what sends the Unsubscribe.
    channel.channel->Stop();
    std::lock_guard<std::mutex> guard(device.lock);
    const std::string address = "http://127.0.0.1:" + std::to_string(device.port()) + "/onvif/subscription/1";
    for (const char* operation : {"PullMessages", "Renew", "Unsubscribe"}) {
        const std::string request = device.script.last[operation];
        ASSERT_FALSE(request.empty()) << operation;
        // The stored text is the whole HTTP request. Its body starts after the blank line, and the
        // 4 skips the two line ends that form it.
        const SoapAnswer envelope = ReadSoapAnswer(request.substr(request.find("\r\n\r\n") + 4));
        ASSERT_TRUE(envelope.document) << operation;
        const XmlElement* header = envelope.document->Child("Header");
        ASSERT_NE(header, nullptr) << operation;
        // Only the end of the action is looked for, for example "PullMessagesRequest", so the
        // check does not depend on the namespace in front of it.
        EXPECT_NE(header->TextAt("Action").find(std::string(operation) + "Request"), std::string::npos) << operation;
        EXPECT_EQ(header->TextAt("To"), address) << operation;
        const XmlElement* id = header->Child("SubscriptionId");
        ASSERT_NE(id, nullptr) << operation;
        EXPECT_EQ(id->nameSpace, "urn:vendor") << operation;
        EXPECT_EQ(id->text, "sub-42") << operation;
        // WS-Addressing asks for this mark on a header that came from a reference parameter. The
        // parameter's own attribute, namespace and text must come through unchanged beside it.
        EXPECT_EQ(id->Attribute("IsReferenceParameter"), std::optional<std::string>("true")) << operation;
        EXPECT_EQ(id->Attribute("kind"), std::optional<std::string>("pull")) << operation;
        // The login's security header must still be there; the addressing headers are added to it
        // and do not replace it.
        EXPECT_NE(header->Child("Security"), nullptr) << operation;
    }
}

TEST(EventChannel, TooManyReferenceParametersAreNotUsed) {
    EventDevice device;
    std::string many;
    for (int i = 0; i < 100; ++i) many += "<v:P xmlns:v=\"urn:vendor\">" + std::to_string(i) + "</v:P>";
    device.Set([&](EventDevice::Script& s) { s.referenceParameters = many; });
    Channel channel(device);
    // A second subscription shows that the first was granted but given up, and that the channel
    // went on trying.
    ASSERT_TRUE(WaitFor([&] { return device.Count("CreatePullPointSubscription") >= 2; }));
    channel.channel->Stop();
    // No pull was sent at all: the channel refuses the subscription instead of using it with some
    // of its parameters left out.
    EXPECT_EQ(device.Count("PullMessages"), 0u);
}

// Broken or hostile event services: bounded, no hot loop, no address but the logged-in one.
TEST(EventChannel, BrokenAnswersAreBounded) {
    {
        // Far more notifications in one answer than are read.
        EventDevice device;
        std::string many;
        for (int i = 0; i < 3000; ++i) many += Notification(kMotion, "Source", "vs0", "State", i % 2 ? "true" : "false");
        device.Set([&](EventDevice::Script& s) {
            // The override answers every pull, so each one brings the same 3000 notifications.
            s.pullOverride = "<ev:PullMessagesResponse>" + many + "</ev:PullMessagesResponse>";
        });
        Channel channel(device);
        ASSERT_TRUE(WaitFor([&] { return channel.Delivered() >= kMaxNotificationsPerAnswer; }));
        channel.channel->Stop();
        // Several answers may have been read before the stop, each giving exactly the limit. The
        // total is therefore checked as a multiple of the limit and not as one fixed count.
        EXPECT_EQ(channel.Delivered() % kMaxNotificationsPerAnswer, 0u);
    }
    {
        // Not SOAP, no subscription address, an https one: a new subscription
        // at once, then after growing pauses; nothing delivered.
        const std::vector<std::function<void(EventDevice::Script&)>> scripts = {
            [](EventDevice::Script& s) { s.pullOverride = "<notsoap"; },
            [](EventDevice::Script& s) { s.addressOverride = " "; },
            [](EventDevice::Script& s) { s.addressOverride = "https://127.0.0.1/onvif/subscription/1"; },
        };
        for (size_t i = 0; i < scripts.size(); ++i) {
            EventDevice device;
            device.Set(scripts[i]);
            // Started before the channel exists, so the measured time includes the first
            // subscription.
            const auto start = std::chrono::steady_clock::now();
            Channel channel(device);
            ASSERT_TRUE(WaitFor([&] { return device.Count("CreatePullPointSubscription") >= 3; })) << "script " << i;
            // A lower limit this time: three subscriptions in less than half a second would mean
            // that the channel retries without pausing.
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "script " << i;
            channel.channel->Stop();
            EXPECT_EQ(channel.Delivered(), 0u) << "script " << i;
            // The device does answer, only badly, so it does not count as lost.
            EXPECT_EQ(channel.lostReports.load(), 0) << "script " << i;
        }
    }
    {
        // A topic of a megabyte: dropped as unknown.
        EventDevice device;
        device.Set([](EventDevice::Script& s) {
            s.pullOverride = "<ev:PullMessagesResponse>" +
                             Notification("tns1:" + std::string(1 << 20, 'A'), "Source", "vs0", "State", "true") +
                             "</ev:PullMessagesResponse>";
        });
        Channel channel(device);
        // The second pull is sent only after the first answer has been dealt with, so the check
        // for no deliveries does not come too early.
        ASSERT_TRUE(WaitFor([&] { return device.Count("PullMessages") >= 2; }));
        channel.channel->Stop();
        EXPECT_EQ(channel.Delivered(), 0u);
    }
    {
        // A termination time already past: renewed, at a bounded rate.
        EventDevice device;
        // The negative grant puts the termination time five seconds before the device's current
        // time, so half of what is left is below zero and cannot serve as a wait.
        device.Set([](EventDevice::Script& s) { s.grantMs = -5000; });
        const auto start = std::chrono::steady_clock::now();
        Channel channel(device);
        ASSERT_TRUE(WaitFor([&] { return device.Count("Renew") >= 3; }));
        // Without a smallest wait between renewals, the three would follow one another at once and
        // finish far sooner.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_EQ(device.Count("CreatePullPointSubscription"), 1u);
    }
    {
        // A subscription address naming another host: only its path is used,
        // the requests go to the device logged in to.
        EventDevice device;
        // This host is from a range reserved for documentation, so no device is there to answer. A
        // delivery can come only through the address used for the login.
        device.Set([](EventDevice::Script& s) { s.subscriptionHost = "192.0.2.1"; });
        Channel channel(device);
        device.Queue(Notification(kMotion, "Source", "vs0", "State", "true"));
        EXPECT_TRUE(WaitFor([&] { return channel.Delivered() == 1; }));
    }
}

namespace {

// What the library's callbacks received.
struct LibraryCalls {
    std::mutex lock;  // guards the members: the callbacks run on the library's threads
    std::vector<std::pair<int32_t, NetAlarmInfo>> messages;
    std::vector<uint32_t> lengths;
    int disconnects = 0;
    int32_t disconnected = 0;

    size_t Messages() {
        std::lock_guard<std::mutex> guard(lock);
        return messages.size();
    }
    int Disconnects() {
        std::lock_guard<std::mutex> guard(lock);
        return disconnects;
    }
};

// The record arrives as plain bytes, so it is copied into a structure, which avoids any assumption
// about its alignment. The length is stored and not used for the copy; the test compares it with
// 12 afterwards.
bool NETSDK_CALL OnLibraryMessage(int32_t login, const char* record, uint32_t length, void* user) {
    auto* calls = static_cast<LibraryCalls*>(user);
    NetAlarmInfo info{};
    std::memcpy(&info, record, sizeof info);
    std::lock_guard<std::mutex> guard(calls->lock);
    calls->messages.emplace_back(login, info);
    calls->lengths.push_back(length);
    return true;
}

void NETSDK_CALL OnLibraryDisconnect(int32_t login, const char*, int32_t, void* user) {
    auto* calls = static_cast<LibraryCalls*>(user);
    std::lock_guard<std::mutex> guard(calls->lock);
    ++calls->disconnects;
    calls->disconnected = login;
}

// Gives the login handle, which the callers require to be above zero. The error code stays here,
// so a failed login shows only through the handle.
int32_t LogInTo(EventDevice& device) {
    int32_t error = -1;
    NetDeviceInfo info{};
    return Library::Instance().Login("127.0.0.1", device.port(), "admin", "secret", &info, &error);
}

}  // namespace

// The library's message channel: notifications to the message callback as
// 12-byte records, Unsubscribe at the log-out.
TEST(LibraryMessages, NotificationsReachTheMessageCallback) {
    EventDevice device;
    LibraryCalls calls;
    Library& library = Library::Instance();
    // The same object goes to both callbacks, so one lock covers messages and disconnects alike.
    ASSERT_EQ(library.Init(&OnLibraryDisconnect, &calls), 1);
    ASSERT_EQ(library.SetMessageCallback(&OnLibraryMessage, &calls), 1);
    const int32_t login = LogInTo(device);
    ASSERT_GT(login, 0);
    ASSERT_EQ(library.StartMessageChannel(login), 1);
    ASSERT_EQ(library.StartMessageChannel(login), 1);  // open already: nothing changes
    ASSERT_TRUE(WaitFor([&] { return device.Count("PullMessages") > 0; }));
    device.Queue(Notification(kMotion, "Source", "vs0", "State", "true"));
    ASSERT_TRUE(WaitFor([&] { return calls.Messages() == 1; }));
    // The counts below are read without waiting, so the log-out has to stop the channel and send
    // its Unsubscribe before it returns.
    EXPECT_EQ(library.Logout(login), 1);
    EXPECT_EQ(device.Count("CreatePullPointSubscription"), 1u);
    EXPECT_EQ(device.Count("Unsubscribe"), 1u);
    // Comes before the lock is taken: a callback still running during the clean-up needs that lock
    // to finish.
    library.Cleanup();
    std::lock_guard<std::mutex> guard(calls.lock);
    ASSERT_EQ(calls.messages.size(), 1u);
    EXPECT_EQ(calls.messages[0].first, login);
    EXPECT_EQ(calls.messages[0].second.kind, 4);
    EXPECT_EQ(calls.messages[0].second.channel, 0);
    EXPECT_EQ(calls.messages[0].second.status, 1);
    EXPECT_EQ(calls.lengths[0], 12u);
    // A log-out the caller asked for must not be reported as a lost device.
    EXPECT_EQ(calls.disconnects, 0);
}

// A device without an event service: the watcher asks for its clock and
// reports it lost once when it stops answering.
TEST(LibraryMessages, ADeviceWithoutEventServiceIsWatched) {
    // Shortens the watcher's interval to 50 ms for this test, and is set before the library and
    // the login start so that they see it.
    qputenv("NETSDK_STANDARD_WATCH_MS", "50");
    EventDevice device;
    device.Set([](EventDevice::Script& s) { s.events = false; });
    LibraryCalls calls;
    Library& library = Library::Instance();
    ASSERT_EQ(library.Init(&OnLibraryDisconnect, &calls), 1);
    const int32_t login = LogInTo(device);
    ASSERT_GT(login, 0);
    // The login may already have asked for the clock, so the watcher's requests are counted from
    // here. Two more show that it asks repeatedly and not just once.
    const size_t clocks = device.Count("GetSystemDateAndTime");
    ASSERT_EQ(library.StartMessageChannel(login), 1);
    ASSERT_TRUE(WaitFor([&] { return device.Count("GetSystemDateAndTime") >= clocks + 2; }));
    device.Set([](EventDevice::Script& s) { s.down = true; });
    ASSERT_TRUE(WaitFor([&] { return calls.Disconnects() > 0; }));
    EXPECT_EQ(library.Logout(login), 1);
    library.Cleanup();
    // The variable belongs to the whole process and would otherwise speed up the watcher in later
    // tests.
    qunsetenv("NETSDK_STANDARD_WATCH_MS");
    EXPECT_EQ(device.Count("CreatePullPointSubscription"), 0u);
    // Checked after the log-out and clean-up, so a repeated report from the watcher would show as
    // a second disconnect.
    EXPECT_EQ(calls.disconnects, 1);
    EXPECT_EQ(calls.disconnected, login);
}
