// A scripted ONVIF event service on 127.0.0.1 for the event channel's
// tests: GetServices, GetSystemDateAndTime, CreatePullPointSubscription,
// PullMessages (held until a notification is queued or the timeout asked
// for), Renew and Unsubscribe, each connection on a thread of its own.
// Switches make it misbehave as devices do.
// The lock `lock` guards the script, the open sockets and the threads.
#pragma once

#include "LoopbackServer.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standardtest {

// Declares the prefixes env, tt, n, ev and wsa for the body. A body that uses another prefix, such
// as tds, d or m, has to declare it itself.
inline std::string EventEnvelope(const std::string& body) {
    return "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:n=\"http://docs.oasis-open.org/wsn/b-2\" "
           "xmlns:ev=\"http://www.onvif.org/ver10/events/wsdl\" xmlns:wsa=\"http://www.w3.org/2005/08/addressing\">"
           "<env:Body>" + body + "</env:Body></env:Envelope>";
}

// The length is taken from the body, so the client knows where the answer ends and the connection
// can stay open for its next request.
inline std::string HttpAnswer(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One notification as a device sends it.
inline std::string Notification(const std::string& topic, const std::string& sourceName, const std::string& source,
                                const std::string& dataName, const std::string& data,
                                const std::string& operation = "Changed",
                                const std::string& utc = "2026-12-26T10:00:00Z") {
    // The values are inserted without escaping, so a caller who wants an ampersand or a quote in
    // one must pass it already escaped.
    return "<n:NotificationMessage><n:Topic Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet\">" +
           topic + "</n:Topic><n:Message><tt:Message UtcTime=\"" + utc + "\" PropertyOperation=\"" + operation +
           "\"><tt:Source><tt:SimpleItem Name=\"" + sourceName + "\" Value=\"" + source +
           "\"/></tt:Source><tt:Data><tt:SimpleItem Name=\"" + dataName + "\" Value=\"" + data +
           "\"/></tt:Data></tt:Message></n:Message></n:NotificationMessage>";
}

// Each connection's thread reads a request, has Answer work it out from the script under `lock`,
// and sends the result with the lock released. A test changes the script through Set, which also
// wakes pulls that are waiting, so a change takes effect on requests already in progress.
class EventDevice {
public:
    // Switches and records; guarded by `lock`.
    struct Script {
        // At zero or below, subscriptions do not expire here, although the termination time
        // reported is then already reached or past.
        int64_t grantMs = 60000;           // termination time granted at a subscription or renewal, from then
        bool events = true;                // GetServices offers the event service
        bool down = false;                 // every request: the connection closed, no answer
        bool hold = false;                 // pulls are not answered (for an hour)
        std::string subscriptionHost = "127.0.0.1";  // the host the subscription address names
        std::string addressOverride;       // sent as the subscription address when not empty
        std::string referenceParameters;   // the content of the subscription's ReferenceParameters
        // Overwritten by each further request of the same operation; requests that match no known
        // name are kept under "Unknown".
        std::map<std::string, std::string> last;  // operation → the latest request of it, whole
        std::string pullOverride;          // sent at once as the body of every pull answer when not empty
        // Every pull answered by a broken HTTP server: "head-endless", "body-100mb",
        // "length-long" (a body shorter than said, then nothing) or "drip" (a byte every 100 ms).
        std::string brokenPull;
        // Not kept per subscription: the first pull to be answered takes the whole queue.
        std::deque<std::string> queued;    // notifications for the next pull
        // Entries are set to false and not erased, because the next id is the size of this map
        // plus one and an erased entry would lead to an id being given twice.
        std::map<int, bool> alive;         // subscription id → known
        std::map<int, std::chrono::system_clock::time_point> ends;  // its termination time
        std::vector<std::string> operations;  // every request, in order ("PullMessages /onvif/subscription/1")
    };

    EventDevice() {
        standard::StartSockets();
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Port 0 lets the system choose a free one, which getsockname reads back below, so several
        // devices can run side by side.
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, when the listener and the port are ready for the threads that use them.
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~EventDevice() {
        {
            std::lock_guard<std::mutex> guard(lock);
            m_ending = true;
            // Shutting a socket down in both directions wakes a thread blocked in reading or
            // sending on it. Closing is left to that thread, which removes the socket from m_open
            // under the same lock, so no socket already closed is touched here.
            for (standard::NativeSocket s : m_open) ::shutdown(s, 2);
        }
        // Pulls waiting in Answer see m_ending and return an empty answer.
        m_changed.notify_all();
        // Wake the accept with a connection of our own.
        standard::NativeSocket poke = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(m_port);
        ::connect(poke, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Once the acceptor has ended, nothing adds to m_threads, so the loop below can walk it
        // without the lock. Holding the lock there would block for good, since each connection's
        // thread needs it to finish.
        m_acceptor.join();
        standard::CloseSocket(poke);
        standard::CloseSocket(m_listener);
        for (auto& thread : m_threads) thread.join();
    }

    uint16_t port() const { return m_port; }

    // Runs the change under the lock and then wakes the waiting pulls, which look at the script
    // again. The change must not call Set, Queue, Count or Operations, because the mutex is not
    // recursive.
    template <typename Change>
    void Set(Change change) {
        {
            std::lock_guard<std::mutex> guard(lock);
            change(script);
        }
        m_changed.notify_all();
    }
    void Queue(const std::string& notification) {
        Set([&](Script& s) { s.queued.push_back(notification); });
    }
    // Subscriptions forgotten, as a device does after a restart.
    void DropSubscriptions() {
        // A pull that is waiting on one of these subscriptions wakes up and gets the fault for an
        // unknown resource.
        Set([](Script& s) {
            for (auto& entry : s.alive) entry.second = false;
        });
    }
    size_t Count(const std::string& operation) {
        std::lock_guard<std::mutex> guard(lock);
        size_t n = 0;
        // An entry is the operation, a space and the path. With the space in the comparison, an
        // operation is not counted for another one whose name merely begins the same way.
        for (const auto& entry : script.operations) n += entry.rfind(operation + " ", 0) == 0 ? 1 : 0;
        return n;
    }
    std::vector<std::string> Operations() {
        std::lock_guard<std::mutex> guard(lock);
        return script.operations;
    }

    // Public so that a test can hold it while it reads `script` directly.
    std::mutex lock;
    Script script;

private:
    static sockaddr_in Loopback(uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Bound to the loopback address only, so the device cannot be reached from other machines.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    // Each connection gets a thread of its own.
    void Accept() {
        for (;;) {
            // Waits without the lock; taking it earlier would stop all requests until the next
            // connection came.
            const standard::NativeSocket connection = ::accept(m_listener, nullptr, nullptr);
            std::lock_guard<std::mutex> guard(lock);
            // Checked under the lock, so a connection arriving during destruction, the
            // destructor's own included, gets no thread.
            if (connection == standard::kNoSocket || m_ending) {
                standard::CloseSocket(connection);
                return;
            }
            // Entered before the thread starts, since the thread looks its socket up at the end
            // and expects to find it.
            m_open.push_back(connection);
            m_threads.emplace_back([this, connection] {
                Serve(connection);
                // Removal and closing happen under one lock. Otherwise the destructor could shut
                // down a socket number that is closed and perhaps in use again.
                std::lock_guard<std::mutex> closing(lock);
                m_open.erase(std::find(m_open.begin(), m_open.end(), connection));
                standard::CloseSocket(connection);
            });
        }
    }

    // Looks for a colon followed by the name anywhere in the request, whatever the namespace
    // prefix. The first name in the list that is found wins.
    static std::string Operation(const std::string& request) {
        for (const char* name : {"GetSystemDateAndTime", "GetServices", "GetDeviceInformation", "GetVideoSources",
                                 "GetProfiles", "GetRelayOutputs", "CreatePullPointSubscription", "PullMessages",
                                 "Renew", "Unsubscribe"})
            if (request.find(std::string(":") + name) != std::string::npos) return name;
        return "Unknown";
    }
    // Takes what stands between the first two spaces: "POST /onvif/subscription/1 HTTP/1.1" gives
    // "/onvif/subscription/1".
    static std::string Path(const std::string& request) {
        const size_t space = request.find(' ');
        return request.substr(space + 1, request.find(' ', space + 1) - space - 1);
    }
    // Reads the number after "PT" as seconds: "Timeout>PT5S" gives 5000 and "Timeout>PT0.5S" gives
    // 500. Without a timeout the result is 0, and the pull is answered without waiting.
    static int64_t TimeoutMs(const std::string& request) {
        const size_t at = request.find("Timeout>PT");
        if (at == std::string::npos) return 0;
        return static_cast<int64_t>(std::stod(request.substr(at + 10)) * 1000);
    }
    static std::string Utc(int64_t fromNowMs) {
        const auto when = std::chrono::system_clock::now() + std::chrono::milliseconds(fromNowMs);
        const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
        std::tm utc{};
#if defined(_WIN32)
        // The two platforms take the arguments in opposite order.
        gmtime_s(&utc, &seconds);
#else
        gmtime_r(&seconds, &utc);
#endif
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
        return text;
    }
    static std::string Utc(std::chrono::system_clock::time_point when) {
        return Utc(std::chrono::duration_cast<std::chrono::milliseconds>(when - std::chrono::system_clock::now()).count());
    }
    // Reads the script, so the caller must hold `lock`.
    std::string Times(int id) {
        return "<n:CurrentTime>" + Utc(0) + "</n:CurrentTime><n:TerminationTime>" + Utc(script.ends[id]) +
               "</n:TerminationTime>";
    }
    // Counts from now and does not add to what was left: with 60000, a renewal at 10:00:30 runs
    // until 10:01:30.
    void Grant(int id) { script.ends[id] = std::chrono::system_clock::now() + std::chrono::milliseconds(script.grantMs); }
    static std::string Fault(const std::string& subcode) {
        return HttpAnswer(400, EventEnvelope("<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode>"
                                             "<env:Value>" + subcode + "</env:Value></env:Subcode></env:Code>"
                                             "<env:Reason><env:Text>no</env:Text></env:Reason></env:Fault>"));
    }
    // Returns the id, or -1 for a path that names no subscription or one that is unknown, ended or
    // expired. A path ending in something other than a number gives 0, which is no valid id since
    // they start at 1. Needs `lock`.
    int SubscriptionOf(const std::string& path) {
        const std::string prefix = "/onvif/subscription/";
        if (path.rfind(prefix, 0) != 0) return -1;
        const int id = std::atoi(path.c_str() + prefix.size());
        // Uses find because the index operator would add an entry for an unknown id and so shift
        // the ids given later.
        const auto found = script.alive.find(id);
        if (found == script.alive.end() || !found->second) return -1;
        // Expired: forgotten, as a device does (a second late, for our clock's whole seconds).
        if (script.grantMs > 0 && std::chrono::system_clock::now() > script.ends[id] + std::chrono::seconds(1)) {
            // Recorded for good, so a later Renew cannot bring an expired subscription back.
            found->second = false;
            return -1;
        }
        return id;
    }

    // Answers one request; an empty answer closes the connection.
    std::string Answer(const std::string& request, std::unique_lock<std::mutex>& held) {
        const std::string operation = Operation(request);
        const std::string path = Path(request);
        // Recorded before the `down` switch is looked at, so a test can also count the requests
        // that got no answer.
        script.operations.push_back(operation + " " + path);
        script.last[operation] = request;
        if (script.down) return std::string();
        if (operation == "GetSystemDateAndTime")
            return HttpAnswer(200, EventEnvelope("<tds:GetSystemDateAndTimeResponse xmlns:tds=\"x\"/>"));
        if (operation == "GetServices") {
            const auto service = [this](const std::string& space, const std::string& at) {
                return "<tds:Service><tds:Namespace>http://www.onvif.org/ver10/" + space +
                       "</tds:Namespace><tds:XAddr>http://127.0.0.1:" + std::to_string(port()) + at +
                       "</tds:XAddr></tds:Service>";
            };
            return HttpAnswer(200, EventEnvelope(
                "<tds:GetServicesResponse xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">" +
                service("media/wsdl", "/onvif/media_service") +
                (script.events ? service("events/wsdl", "/onvif/event_service") : std::string()) +
                "</tds:GetServicesResponse>"));
        }
        // What a log-in asks besides: one channel, no inputs or outputs.
        if (operation == "GetDeviceInformation")
            return HttpAnswer(200, EventEnvelope("<d:GetDeviceInformationResponse xmlns:d=\"x\"><d:Model>M</d:Model>"
                                                 "</d:GetDeviceInformationResponse>"));
        if (operation == "GetVideoSources")
            return HttpAnswer(200, EventEnvelope("<m:GetVideoSourcesResponse xmlns:m=\"x\"><m:VideoSources token=\"vs0\"/>"
                                                 "</m:GetVideoSourcesResponse>"));
        if (operation == "GetProfiles")
            return HttpAnswer(200, EventEnvelope(
                "<m:GetProfilesResponse xmlns:m=\"x\"><m:Profiles token=\"p0\"><tt:VideoSourceConfiguration token=\"c0\">"
                "<tt:SourceToken>vs0</tt:SourceToken></tt:VideoSourceConfiguration></m:Profiles></m:GetProfilesResponse>"));
        if (operation == "GetRelayOutputs")
            return HttpAnswer(200, EventEnvelope("<d:GetRelayOutputsResponse xmlns:d=\"x\"/>"));
        if (operation == "CreatePullPointSubscription") {
            // The first subscription is 1, the next 2, whether or not earlier ones are still
            // alive.
            const int id = static_cast<int>(script.alive.size()) + 1;
            script.alive[id] = true;
            Grant(id);
            const std::string address = script.addressOverride.empty()
                                            ? "http://" + script.subscriptionHost + ":" + std::to_string(port()) +
                                                  "/onvif/subscription/" + std::to_string(id)
                                            : script.addressOverride;
            const std::string reference = script.referenceParameters.empty()
                                              ? std::string()
                                              : "<wsa:ReferenceParameters>" + script.referenceParameters +
                                                    "</wsa:ReferenceParameters>";
            return HttpAnswer(200, EventEnvelope("<ev:CreatePullPointSubscriptionResponse><ev:SubscriptionReference>"
                                                 "<wsa:Address>" + address + "</wsa:Address>" + reference +
                                                 "</ev:SubscriptionReference>" +
                                                 Times(id) + "</ev:CreatePullPointSubscriptionResponse>"));
        }
        // From here on a request has to address a living subscription, so an operation that is not
        // recognised gets the resource fault on other paths and the "not supported" fault only on
        // a subscription's own.
        const int id = SubscriptionOf(path);
        if (id < 0) return Fault("wsrf-rw:ResourceUnknownFault");
        if (operation == "Renew") {
            Grant(id);
            return HttpAnswer(200, EventEnvelope("<n:RenewResponse>" + Times(id) + "</n:RenewResponse>"));
        }
        if (operation == "Unsubscribe") {
            script.alive[id] = false;
            return HttpAnswer(200, EventEnvelope("<n:UnsubscribeResponse/>"));
        }
        if (operation != "PullMessages") return Fault("ter:ActionNotSupported");
        // Only marks the answer: Serve recognises the prefix and sends the broken bytes after the
        // lock is released, as that may take long.
        if (!script.brokenPull.empty()) return kBroken + script.brokenPull;
        if (!script.pullOverride.empty()) return HttpAnswer(200, EventEnvelope(script.pullOverride));
        // The limit is fixed here. Switching `hold` off later does not shorten the hour, but a
        // queued notification then ends the wait.
        const auto until = std::chrono::steady_clock::now() +
                           (script.hold ? std::chrono::milliseconds(3600000) : std::chrono::milliseconds(TimeoutMs(request)));
        // The wait releases the lock, so other connections are served and Set can change the
        // script meanwhile. The condition is tested before waiting, so a notification queued
        // earlier is delivered at once. An expiry wakes nobody; it is noticed at the next wake-up
        // or at the limit.
        m_changed.wait_until(held, until, [&] {
            return m_ending || (!script.hold && !script.queued.empty()) || script.down || SubscriptionOf(path) < 0;
        });
        if (m_ending || script.down) return std::string();
        // Asked again because the subscription may have been dropped, ended or run out during the
        // wait.
        if (SubscriptionOf(path) < 0) return Fault("wsrf-rw:ResourceUnknownFault");
        std::string messages;
        // Hands over the notifications in the order they were queued. After a timeout there are
        // usually none, and the response carries only the times.
        while (!script.queued.empty()) {
            messages += script.queued.front();
            script.queued.pop_front();
        }
        // The termination time is reported as it stands; a pull does not extend it, only Renew
        // does.
        return HttpAnswer(200, EventEnvelope("<ev:PullMessagesResponse>" + Times(id) + messages +
                                             "</ev:PullMessagesResponse>"));
    }

    // Takes the lock itself, so it must not be called with the lock held.
    bool Ending() {
        std::lock_guard<std::mutex> guard(lock);
        return m_ending;
    }

    // Sends a broken answer until the client gives up (or 100 MB have gone).
    void Misbehave(standard::NativeSocket s, const std::string& mode) {
        // 1600 blocks of 64 KB are exactly the 104857600 bytes announced for "body-100mb".
        const std::string filler(64 * 1024, mode == "head-endless" ? 'a' : '0');
        if (mode == "head-endless") {
            if (!LoopbackServer::SendText(s, "HTTP/1.1 200 OK\r\nX-Filler: ")) return;
            for (int i = 0; i < 1600 && !Ending(); ++i)
                if (!LoopbackServer::SendText(s, filler)) return;
        } else if (mode == "body-100mb") {
            if (!LoopbackServer::SendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n")) return;
            for (int i = 0; i < 1600 && !Ending(); ++i)
                if (!LoopbackServer::SendText(s, filler)) return;
        } else if (mode == "length-long") {
            // Sends 13 of the 1000 bytes announced and then goes silent with the connection open,
            // so the client has to give up by its own time limit.
            LoopbackServer::SendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<env:Envelope");
            char byte;
            ::recv(s, &byte, 1, 0);  // until the client closes
        } else if (mode == "drip") {
            if (!LoopbackServer::SendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")) return;
            // One space every 100 ms would take 100 seconds to complete the body. Asking for the
            // end before each byte keeps the destructor from waiting that long.
            for (int i = 0; i < 1000 && !Ending(); ++i) {
                if (!LoopbackServer::SendText(s, " ")) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }

    void Serve(standard::NativeSocket s) {
        for (;;) {
            // Reads without the lock, since the client may leave the connection idle between
            // requests.
            const std::string request = LoopbackServer::ReadRequest(s);
            if (request.empty()) break;
            std::string answer;
            {
                std::unique_lock<std::mutex> held(lock);
                // The device may have begun to end while the request was being read.
                if (m_ending) break;
                answer = Answer(request, held);
            }
            // A regular answer starts with "HTTP/1.1", so the marker cannot be mistaken for one.
            // The connection is not used again after a broken answer.
            if (answer.rfind(kBroken, 0) == 0) {
                Misbehave(s, answer.substr(kBroken.size()));
                break;
            }
            if (answer.empty() || !LoopbackServer::SendText(s, answer)) break;
        }
    }

    inline static const std::string kBroken = "broken:";

    std::condition_variable m_changed;
    // Guarded by `lock` and set once, in the destructor.
    bool m_ending = false;
    standard::NativeSocket m_listener = standard::kNoSocket;
    uint16_t m_port = 0;
    std::vector<standard::NativeSocket> m_open;  // guarded by `lock`
    std::vector<std::thread> m_threads;          // likewise
    std::thread m_acceptor;
};

}  // namespace standardtest
