/*
 * Sends SOAP requests to one ONVIF device and sorts each outcome into a CallStatus. Call and
 * CallAt settle the path and pass it to Send, which builds the envelope with a UsernameToken in
 * device time and hands it to SendOnce; after a refusal Send has ReadClock correct the offset and
 * tries once more. FindServices fills the path table, so it, or a copy from a client that ran it,
 * must come before calls to services other than the device service. One non-recursive mutex covers
 * the connection, offset, zone and paths: code holding it must not call a method that locks it.
 */
#include "OnvifDevice.h"

#include "Trace.h"
#include "Url.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <iterator>

namespace standard {

namespace {

constexpr const char* kDevicePath = "/onvif/device_service";

int64_t NowUtcMs() { return QDateTime::currentMSecsSinceEpoch(); }

// -1 is no valid month, day, hour, minute or second, so a missing or unreadable one makes the
// isValid checks in ReadClock fail.
int Number(const XmlElement* at, const char* path) {
    bool ok = false;
    const int value = QString::fromStdString(at->TextAt(path)).toInt(&ok);
    return ok ? value : -1;
}

// The enumerator's value is its slot in m_paths, which has 8 entries for the 8 services. A ninth
// service needs a larger array and a case in ServiceName.
size_t IndexOf(Service service) { return static_cast<size_t>(service); }

}  // namespace

std::string ServiceName(Service service) {
    switch (service) {
    case Service::kDevice: return "device";
    case Service::kMedia: return "media";
    case Service::kPtz: return "PTZ";
    case Service::kImaging: return "imaging";
    case Service::kDeviceIo: return "device IO";
    case Service::kSearch: return "recording search";
    case Service::kEvents: return "events";
    case Service::kReplay: return "replay";
    }
    return "?";
}

// m_http is built from the members because the parameters have been moved from by then. This
// relies on m_http being declared after them in the class, as members are initialised in order of
// declaration.
OnvifDevice::OnvifDevice(std::string host, uint16_t port, Credentials credentials, ConnectSettings settings,
                         const Interrupt* interrupt)
    : m_host(std::move(host)),
      m_port(port),
      m_credentials(std::move(credentials)),
      m_settings(settings),
      m_http(m_host, m_port, m_credentials, interrupt) {
    m_paths[IndexOf(Service::kDevice)] = kDevicePath;
}

OnvifDevice::OnvifDevice(const OnvifDevice& from, ConnectSettings settings, const Interrupt* interrupt)
    : m_host(from.m_host),
      m_port(from.m_port),
      m_credentials(from.m_credentials),
      m_settings(settings),
      m_http(m_host, m_port, m_credentials, interrupt) {
    // Only `from` needs locking, as no other thread knows the new object yet. Send keeps that lock
    // for a whole request, so this waits for one in flight. The result is a snapshot: what either
    // client learns later does not reach the other.
    std::lock_guard<std::mutex> guard(from.m_lock);
    m_clockOffsetMs = from.m_clockOffsetMs;
    m_timeZone = from.m_timeZone;
    for (size_t i = 0; i < std::size(m_paths); ++i) m_paths[i] = from.m_paths[i];
}

int64_t OnvifDevice::ClockOffsetMs() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_clockOffsetMs;
}

std::string OnvifDevice::TimeZoneText() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_timeZone;
}

// The caller holds m_lock, which keeps requests on the shared connection apart.
CallResult OnvifDevice::SendOnce(const std::string& path, const std::string& envelope, int64_t extraWaitMs) {
    HttpRequest request;
    request.path = path;
    request.contentType = "application/soap+xml; charset=utf-8";
    request.body = envelope;
    CallResult result;
    HttpResult http;
    const int tries = m_settings.tries < 1 ? 1 : m_settings.tries;
    for (int attempt = 0; attempt < tries; ++attempt) {
        // Each try gets a fresh deadline, so a silent device can hold the caller, and the lock,
        // for tries * (waitMs + extraWaitMs): 6 s with 2 tries of 3000 ms. An interrupt ends the
        // loop at once.
        http = m_http.Send(request, Deadline::In(m_settings.waitMs + extraWaitMs));
        if (http.io == IoStatus::kOk || http.io == IoStatus::kInterrupted) break;
    }
    if (http.io == IoStatus::kInterrupted) {
        result.status = CallStatus::kStopped;
        result.error = "stopped";
        return result;
    }
    if (http.io != IoStatus::kOk) {
        result.status = CallStatus::kNoAnswer;
        result.error = http.error;
        return result;
    }
    // Decided before the body is read, as a refusal need not carry SOAP. kRefused is the status
    // that makes Send read the clock again.
    if (http.status == 401 || http.status == 403) {
        result.status = CallStatus::kRefused;
        result.error = "HTTP " + std::to_string(http.status);
        return result;
    }
    result.answer = ReadSoapAnswer(http.body);
    // Looked at before the HTTP status, because SOAP faults usually come with a 400 or 500 and
    // their code says more than that number. An authentication fault counts as a refusal, like a
    // 401.
    if (result.answer.fault) {
        result.status = IsAuthenticationFault(*result.answer.fault) ? CallStatus::kRefused : CallStatus::kFault;
        result.error = "fault " + result.answer.fault->code + "/" + result.answer.fault->subcode + ": " +
                       result.answer.fault->reason.substr(0, 200);
        return result;
    }
    if (!result.answer.Ok()) {
        result.status = CallStatus::kNotSoap;
        result.error = "HTTP " + std::to_string(http.status) + ", not a SOAP answer: " + result.answer.error;
        return result;
    }
    result.status = http.status == 200 ? CallStatus::kOk : CallStatus::kNotSoap;
    if (!result.Ok()) result.error = "HTTP " + std::to_string(http.status);
    return result;
}

CallResult OnvifDevice::Send(const std::string& path, const BodyWriter& body, bool authenticate,
                             int64_t extraWaitMs, const BodyWriter* header) {
    std::unique_lock<std::mutex> guard(m_lock);
    // Built anew for each send, so that the second token carries the current time and the offset
    // just read. It reads m_clockOffsetMs directly because the lock is already held.
    auto envelope = [&] {
        if (!authenticate || m_credentials.user.empty()) return SoapEnvelope(body, nullptr, header);
        const UsernameToken token =
            MakeUsernameToken(m_credentials.user, m_credentials.password, NowUtcMs() + m_clockOffsetMs);
        return SoapEnvelope(body, &token, header);
    };
    CallResult result = SendOnce(path, envelope(), extraWaitMs);
    // Unauthenticated requests stop here, which also keeps ReadClock, itself a caller of Send,
    // from recursing.
    if (result.status != CallStatus::kRefused || !authenticate) return result;
    // Refused: perhaps the device clock moved. Read it again and try once more.
    guard.unlock();
    // ReadClock takes m_lock itself, hence the unlock before it; another thread's request may slip
    // in between. If the clock gets no answer, the first refusal is what the caller sees.
    if (!ReadClock()) return result;
    guard.lock();
    return SendOnce(path, envelope(), extraWaitMs);
}

// Asked without a token, so it can work even while the known offset is too wrong for
// authentication. The return value tells only whether the device answered, not whether the offset
// was updated.
bool OnvifDevice::ReadClock() {
    const CallResult result = Send(kDevicePath,
                                   [](QXmlStreamWriter& w) {
                                       w.writeEmptyElement(ns::kDevice, "GetSystemDateAndTime");
                                   },
                                   false);
    if (result.status == CallStatus::kNoAnswer || result.status == CallStatus::kStopped) return false;
    if (!result.Ok()) return true;  // an answer all the same: the device is there
    if (const XmlElement* zone = result.body()->Find("TZ")) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_timeZone = zone->text;
    }
    const XmlElement* utc = result.body()->Find("UTCDateTime");
    if (utc == nullptr) return true;
    const QDate date(Number(utc, "Date/Year"), Number(utc, "Date/Month"), Number(utc, "Date/Day"));
    const QTime time(Number(utc, "Time/Hour"), Number(utc, "Time/Minute"), Number(utc, "Time/Second"));
    // An unusable date or time leaves the earlier offset in place.
    if (!date.isValid() || !time.isValid()) return true;
    const int64_t device = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    std::lock_guard<std::mutex> guard(m_lock);
    // Positive when the device is ahead: a device at 12:00:10 when we are at 12:00:00 gives 10000,
    // which Send adds to our time for the token. The device states whole seconds, so its fraction
    // of a second is lost.
    m_clockOffsetMs = device - NowUtcMs();
    if (m_clockOffsetMs > 5000 || m_clockOffsetMs < -5000)
        netsdk::trace::Line("%s:%u: the device clock is %lld s off ours", m_host.c_str(), m_port,
                    static_cast<long long>(m_clockOffsetMs / 1000));
    return true;
}

// The caller holds m_lock. An address that does not parse or is not http leaves the slot as it
// was, so a service without an earlier path stays "not offered".
void OnvifDevice::KeepServicePath(Service service, const std::string& address) {
    const auto url = ParseUrl(address);
    if (!url) return;
    if (url->scheme != "http") {
        netsdk::trace::Line("the %s service is offered only over %s: not used", ServiceName(service).c_str(),
                    url->scheme.c_str());
        return;
    }
    m_paths[IndexOf(service)] = url->path;
}

CallResult OnvifDevice::FindServices() {
    CallResult result = Call(Service::kDevice, [](QXmlStreamWriter& w) {
        w.writeStartElement(ns::kDevice, "GetServices");
        w.writeTextElement(ns::kDevice, "IncludeCapability", "false");
        w.writeEndElement();
    });
    struct Known {
        const char* nameSpace;
        Service service;
    };
    // The device service is absent here and from the capability table below, so it keeps the fixed
    // path set by the constructor.
    static const Known kKnown[] = {
        {ns::kMedia, Service::kMedia},       {ns::kPtz, Service::kPtz},       {ns::kImaging, Service::kImaging},
        {ns::kDeviceIo, Service::kDeviceIo}, {ns::kSearch, Service::kSearch}, {ns::kEvents, Service::kEvents},
        {ns::kReplay, Service::kReplay},
    };
    if (result.Ok()) {
        // Taken only now, since Call locks m_lock itself; KeepServicePath needs it held.
        std::lock_guard<std::mutex> guard(m_lock);
        for (const XmlElement* entry : result.body()->Children("Service"))
            for (const Known& known : kKnown)
                if (entry->TextAt("Namespace") == known.nameSpace) KeepServicePath(known.service, entry->TextAt("XAddr"));
        return result;
    }
    // Only a fault or an answer that is not SOAP suggests that GetServices is unknown. After
    // silence, a stop or a refusal the older request is not tried.
    if (result.status == CallStatus::kNoAnswer || result.status == CallStatus::kStopped ||
        result.status == CallStatus::kRefused)
        return result;
    // Older devices: GetCapabilities.
    result = Call(Service::kDevice, [](QXmlStreamWriter& w) {
        w.writeStartElement(ns::kDevice, "GetCapabilities");
        w.writeTextElement(ns::kDevice, "Category", "All");
        w.writeEndElement();
    });
    if (!result.Ok()) return result;
    const XmlElement* capabilities = result.body()->Child("Capabilities");
    // Still reported as success, with no paths added; callers learn from Offers what is there.
    if (capabilities == nullptr) return result;
    std::lock_guard<std::mutex> guard(m_lock);
    const struct {
        const char* path;
        Service service;
    } kCapability[] = {{"Media/XAddr", Service::kMedia},
                       {"PTZ/XAddr", Service::kPtz},
                       {"Imaging/XAddr", Service::kImaging},
                       {"Events/XAddr", Service::kEvents},
                       {"Extension/DeviceIO/XAddr", Service::kDeviceIo},
                       {"Extension/Search/XAddr", Service::kSearch},
                       {"Extension/Replay/XAddr", Service::kReplay}};
    for (const auto& entry : kCapability) {
        const std::string address = capabilities->TextAt(entry.path);
        if (!address.empty()) KeepServicePath(entry.service, address);
    }
    return result;
}

std::string OnvifDevice::PathOf(Service service) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_paths[IndexOf(service)];
}

CallResult OnvifDevice::CallAt(const std::string& address, const BodyWriter& body, int64_t extraWaitMs,
                               const BodyWriter* header) {
    const auto url = ParseUrl(address);
    // Nothing is sent for such an address, and the caller gets kFault rather than kNoAnswer.
    if (!url || url->scheme != "http") {
        CallResult bad;
        bad.status = CallStatus::kFault;
        bad.error = "not an http address: " + address.substr(0, 200);
        return bad;
    }
    return Send(url->path, body, true, extraWaitMs, header);
}

bool OnvifDevice::Offers(Service service) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_paths[IndexOf(service)].empty();
}

CallResult OnvifDevice::Call(Service service, const BodyWriter& body) {
    std::string path;
    {
        // The path is copied in a scope of its own because Send locks the same mutex.
        std::lock_guard<std::mutex> guard(m_lock);
        path = m_paths[IndexOf(service)];
    }
    if (path.empty()) {
        CallResult missing;
        missing.status = CallStatus::kFault;
        missing.error = "the device offers no " + ServiceName(service) + " service";
        return missing;
    }
    return Send(path, body, true);
}

}  // namespace standard
