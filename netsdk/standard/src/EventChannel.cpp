#include "EventChannel.h"

#include "Delivery.h"
#include "Trace.h"
#include "Url.h"

#include <QDateTime>

#include <algorithm>
#include <vector>

namespace standard {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kTerminationMs = 60000;   // asked for at each subscription and renewal
constexpr int64_t kPullTimeoutMs = 5000;    // the longest a PullMessages may wait for messages
constexpr int64_t kShortestPullMs = 100;    // a renewal due sooner than this goes first
constexpr int64_t kShortestRenewMs = 250;   // however little time the device grants
constexpr int64_t kLongestBackoffMs = 10000;
constexpr int kMessageLimit = 64;
constexpr uint64_t kTracedDrops = 100;      // then every 1000th

constexpr const char* kPullAction = "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest";
constexpr const char* kRenewAction = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest";
constexpr const char* kUnsubscribeAction = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest";

int64_t MsUntil(Clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
}

// The pause before the next subscription after `failures` failures in a
// row: none after the first, then from half a second up to ten.
int64_t BackoffMs(int failures) {
    if (failures <= 0) return 0;
    return std::min<int64_t>(kLongestBackoffMs, int64_t{500} << std::min(failures - 1, 5));
}

BodyWriter Create() {
    return [](QXmlStreamWriter& w) {
        w.writeStartElement(ns::kEvents, "CreatePullPointSubscription");
        w.writeTextElement(ns::kEvents, "InitialTerminationTime", QString::fromStdString(XsDuration(kTerminationMs)));
        w.writeEndElement();
    };
}

BodyWriter PullRequest(int64_t timeoutMs) {
    return [timeoutMs](QXmlStreamWriter& w) {
        w.writeStartElement(ns::kEvents, "PullMessages");
        w.writeTextElement(ns::kEvents, "Timeout", QString::fromStdString(XsDuration(timeoutMs)));
        w.writeTextElement(ns::kEvents, "MessageLimit", QString::number(kMessageLimit));
        w.writeEndElement();
    };
}

BodyWriter RenewRequest() {
    return [](QXmlStreamWriter& w) {
        w.writeStartElement(ns::kNotification, "Renew");
        w.writeTextElement(ns::kNotification, "TerminationTime", QString::fromStdString(XsDuration(kTerminationMs)));
        w.writeEndElement();
    };
}

// The threads of channels stopped from inside a callback, with the flag
// each sets when it ends: joined at clean-up, or when another joins them.
struct StoppedThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
};

std::mutex& StoppedLock() {  // guards the list of stopped threads
    static std::mutex lock;
    return lock;
}

std::vector<StoppedThread>& Stopped() {
    static std::vector<StoppedThread> threads;
    return threads;
}

}  // namespace

EventChannel::EventChannel(const OnvifDevice& device, ConnectSettings settings, EventSources sources, Hooks hooks)
    : m_sources(std::move(sources)),
      m_hooks(std::move(hooks)),
      m_settings(settings),
      m_device(device, settings, &m_interrupt) {}

EventChannel::~EventChannel() { Stop(); }

void EventChannel::Start(std::shared_ptr<void> keepAlive) {
    m_thread = std::thread([self = shared_from_this(), keepAlive = std::move(keepAlive), ended = m_ended]() mutable {
        self->Run();
        keepAlive.reset();
        self.reset();
        ended->store(true);
    });
}

void EventChannel::JoinStopped() {
    std::vector<StoppedThread> threads;
    {
        std::lock_guard<std::mutex> guard(StoppedLock());
        threads.swap(Stopped());
    }
    for (StoppedThread& stopped : threads) {
        if (stopped.thread.get_id() == std::this_thread::get_id()) stopped.thread.detach();
        else stopped.thread.join();
    }
}

void EventChannel::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_stopped = true;
    }
    m_wake.notify_all();
    m_interrupt.Fire();
    if (!m_thread.joinable()) return;
    // From its own callback or another one: no wait; the thread holds the
    // channel and the login until it has ended by itself, and is joined
    // later. Those that have ended meanwhile are joined now.
    if (m_thread.get_id() == std::this_thread::get_id() || InsideDelivery()) {
        std::vector<StoppedThread> ended;
        {
            std::lock_guard<std::mutex> guard(StoppedLock());
            auto& threads = Stopped();
            for (auto it = threads.begin(); it != threads.end();) {
                if (it->ended->load() && it->thread.get_id() != std::this_thread::get_id()) {
                    ended.push_back(std::move(*it));
                    it = threads.erase(it);
                } else {
                    ++it;
                }
            }
            threads.push_back({std::move(m_thread), m_ended});
        }
        for (StoppedThread& done : ended) done.thread.join();
        return;
    }
    m_thread.join();
}

bool EventChannel::Stopping() {
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_stopped;
}

bool EventChannel::Pause(int64_t ms) {
    std::unique_lock<std::mutex> lock(m_stateLock);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopped; });
}

void EventChannel::Run() {
    int failures = 0;
    bool lost = false;
    while (!Stopping() && !m_hooks.lost()) {
        Outcome outcome;
        const bool subscribing = m_address.empty();
        if (subscribing) outcome = Subscribe();
        else if (MsUntil(m_renewAt) < kShortestPullMs) outcome = Renew();
        else outcome = Pull();
        if (outcome == Outcome::kStopped) break;
        if (outcome == Outcome::kLost) {
            lost = true;
            break;
        }
        if (outcome == Outcome::kOk) {
            // A subscription that answers ends the pauses; one that is only made does not.
            if (!subscribing) failures = 0;
            continue;
        }
        // A fault, or a subscription the device no longer knows (expired,
        // dropped): a new one, at once the first time, then after a pause.
        m_address.clear();
        if (!Pause(BackoffMs(failures++))) break;
    }
    if (lost) {
        if (!Stopping()) m_hooks.reportLost();
        return;
    }
    if (!m_address.empty() && !m_hooks.lost()) Unsubscribe();
}

EventChannel::Outcome EventChannel::Judge(const CallResult& result, const char* operation) {
    if (result.Ok()) return Outcome::kOk;
    if (result.status == CallStatus::kStopped || Stopping()) return Outcome::kStopped;
    netsdk::trace::Line("%s:%u %s: %s", m_device.host().c_str(), m_device.port(), operation, result.error.c_str());
    if (result.status != CallStatus::kNoAnswer) return Outcome::kFailed;
    // No answer: lost, unless the device still tells its time.
    if (m_device.ReadClock()) return Outcome::kFailed;
    return Stopping() ? Outcome::kStopped : Outcome::kLost;
}

void EventChannel::KeepTimes(const SubscriptionAnswer& answer, bool granted) {
    if (!answer.terminationMs) {
        // No time said: the time asked for.
        if (granted) KeepGranted(kTerminationMs);
        return;
    }
    const int64_t now =
        answer.currentMs ? *answer.currentMs : QDateTime::currentMSecsSinceEpoch() + m_device.ClockOffsetMs();
    const int64_t leftMs = *answer.terminationMs - now;
    if (granted) {
        KeepGranted(leftMs);
        return;
    }
    // A pull's answer: a device that extends the subscription by itself
    // moves the renewal as far; one that says it ends sooner brings it on.
    const auto expires = Clock::now() + std::chrono::milliseconds(leftMs);
    if (expires > m_expiresAt + std::chrono::seconds(1)) {
        m_renewAt += expires - m_expiresAt;
        m_expiresAt = expires;
    } else if (expires < m_expiresAt) {
        m_renewAt = std::min(m_renewAt, Clock::now() + std::chrono::milliseconds(leftMs / 2));
        m_expiresAt = expires;
    }
}

void EventChannel::KeepGranted(int64_t leftMs) {
    // Renewed when half the time granted has passed.
    m_expiresAt = Clock::now() + std::chrono::milliseconds(leftMs);
    m_renewAt = Clock::now() + std::chrono::milliseconds(std::max(leftMs / 2, kShortestRenewMs));
}

EventChannel::Outcome EventChannel::Subscribe() {
    const CallResult result = m_device.Call(Service::kEvents, Create());
    const Outcome outcome = Judge(result, "CreatePullPointSubscription");
    if (outcome != Outcome::kOk) return outcome;
    const SubscriptionAnswer answer = ReadSubscriptionAnswer(*result.body());
    const auto address = ParseUrl(answer.address);
    if (!address || address->scheme != "http") {
        netsdk::trace::Line("%s:%u CreatePullPointSubscription named no http subscription address",
                            m_device.host().c_str(), m_device.port());
        return Outcome::kFailed;
    }
    if (answer.referenceTooLarge) {
        netsdk::trace::Line("%s:%u CreatePullPointSubscription: reference parameters of more than %zu elements",
                            m_device.host().c_str(), m_device.port(), kMaxReferenceElements);
        return Outcome::kFailed;
    }
    m_address = answer.address;
    m_reference = answer.reference;
    KeepTimes(answer, true);
    return Outcome::kOk;
}

BodyWriter EventChannel::Addressing(const char* action) const {
    return [action, to = m_address, reference = m_reference](QXmlStreamWriter& w) {
        WriteAddressing(w, action, to, reference);
    };
}

EventChannel::Outcome EventChannel::Renew() {
    const BodyWriter header = Addressing(kRenewAction);
    const CallResult result = m_device.CallAt(m_address, RenewRequest(), 0, &header);
    const Outcome outcome = Judge(result, "Renew");
    if (outcome != Outcome::kOk) return outcome;
    KeepTimes(ReadSubscriptionAnswer(*result.body()), true);
    return Outcome::kOk;
}

EventChannel::Outcome EventChannel::Pull() {
    const int64_t timeoutMs = std::clamp<int64_t>(MsUntil(m_renewAt), kShortestPullMs, kPullTimeoutMs);
    const auto sent = Clock::now();
    const BodyWriter header = Addressing(kPullAction);
    const CallResult result = m_device.CallAt(m_address, PullRequest(timeoutMs), timeoutMs, &header);
    const Outcome outcome = Judge(result, "PullMessages");
    if (outcome != Outcome::kOk) return outcome;
    const SubscriptionAnswer answer = ReadSubscriptionAnswer(*result.body());
    KeepTimes(answer, false);
    Deliver(answer);
    // A device that answers at once when it has nothing is not asked again at once.
    if (answer.notifications.empty() && Clock::now() - sent < std::chrono::milliseconds(50))
        if (!Pause(std::min<int64_t>(timeoutMs, 1000))) return Outcome::kStopped;
    return Outcome::kOk;
}

void EventChannel::Unsubscribe() {
    // Bounded by the connect time, whatever the device does; the channel's
    // own interrupt has fired.
    const int32_t wait = std::clamp(m_settings.waitMs / 2, 200, std::max(200, m_settings.waitMs));
    OnvifDevice last(m_device, {wait, 1}, nullptr);
    const BodyWriter header = Addressing(kUnsubscribeAction);
    const CallResult result = last.CallAt(
        m_address, [](QXmlStreamWriter& w) { w.writeEmptyElement(ns::kNotification, "Unsubscribe"); }, 0, &header);
    if (!result.Ok())
        netsdk::trace::Line("%s:%u Unsubscribe: %s", m_device.host().c_str(), m_device.port(), result.error.c_str());
    m_address.clear();
    m_reference.clear();
}

void EventChannel::Dropped(const EventNotification& notification, const std::string& why) {
    if (m_droppedCount++ >= kTracedDrops && m_droppedCount % 1000 != 0) return;
    netsdk::trace::Line("%s:%u event %s dropped: %s (%llu dropped so far)", m_device.host().c_str(), m_device.port(),
                        notification.topic.empty() ? "without a topic" : notification.topic.c_str(), why.c_str(),
                        static_cast<unsigned long long>(m_droppedCount));
}

void EventChannel::Deliver(const SubscriptionAnswer& answer) {
    if (answer.leftOut > 0)
        netsdk::trace::Line("%s:%u one answer held %zu notifications more than %zu: left out", m_device.host().c_str(),
                            m_device.port(), answer.leftOut, kMaxNotificationsPerAnswer);
    for (const EventNotification& notification : answer.notifications) {
        const MappedEvent mapped = MapNotification(notification, m_sources);
        if (!mapped.record) {
            Dropped(notification, mapped.dropped);
            continue;
        }
        if (Stopping()) return;
        DeliveryScope scope;
        try {
            m_hooks.deliver(*mapped.record);
        } catch (...) {
            netsdk::trace::Line("a message callback threw");
        }
    }
}

}  // namespace standard
