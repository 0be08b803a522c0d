// One ONVIF device as the library sees it: SOAP requests to its services,
// authenticated with a WS-Security UsernameToken in the device's time (its
// clock offset read first, read again once after a refusal) and HTTP
// Digest or Basic when the device asks for it. Every service is reached at
// the address and port logged in to, whatever address the device
// advertises: only the paths of its service addresses are used.
#pragma once

#include "HttpClient.h"
#include "Soap.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace standard {

struct ConnectSettings {
    int32_t waitMs = 3000;  // each try of each request, connect and answer included
    int32_t tries = 1;      // tries of a request that got no answer
};

enum class CallStatus { kOk, kNoAnswer, kRefused, kFault, kNotSoap, kStopped };

struct CallResult {
    CallStatus status = CallStatus::kNoAnswer;
    SoapAnswer answer;
    std::string error;  // for traces
    bool Ok() const { return status == CallStatus::kOk; }
    const XmlElement* body() const { return answer.body; }
};

enum class Service { kDevice, kMedia, kPtz, kImaging, kDeviceIo, kSearch, kEvents, kReplay };

class OnvifDevice {
public:
    OnvifDevice(std::string host, uint16_t port, Credentials credentials, ConnectSettings settings,
                const Interrupt* interrupt);
    // Another client of the same device, on a connection of its own: what
    // `from` learnt (clock offset, service paths) with other settings and
    // interrupt. For requests that must not wait for the others (an event
    // subscription's long polls) or must outlive a fired interrupt.
    OnvifDevice(const OnvifDevice& from, ConnectSettings settings, const Interrupt* interrupt);

    const std::string& host() const { return m_host; }
    uint16_t port() const { return m_port; }

    // Reads the device clock (no authentication); false when no answer.
    bool ReadClock();
    int64_t ClockOffsetMs() const;
    // The POSIX TZ string of the last clock read (TimeZone/TZ), empty when none.
    std::string TimeZoneText() const;

    // Finds the services (GetServices, else GetCapabilities).
    CallResult FindServices();
    bool Offers(Service service) const;

    // One request to a service; the body writer writes the request element.
    CallResult Call(Service service, const BodyWriter& body);
    // A request to an http address the device gave (only its path is used);
    // the answer may take `extraWaitMs` more than the connect time; `header`
    // adds header elements (WS-Addressing).
    CallResult CallAt(const std::string& address, const BodyWriter& body, int64_t extraWaitMs = 0,
                      const BodyWriter* header = nullptr);
    // The path of a service, empty when not offered.
    std::string PathOf(Service service) const;

private:
    CallResult Send(const std::string& path, const BodyWriter& body, bool authenticate, int64_t extraWaitMs = 0,
                    const BodyWriter* header = nullptr);
    CallResult SendOnce(const std::string& path, const std::string& envelope, int64_t extraWaitMs);
    void KeepServicePath(Service service, const std::string& address);

    const std::string m_host;
    const uint16_t m_port;
    const Credentials m_credentials;
    const ConnectSettings m_settings;

    // One request at a time on the device's kept-alive connection; also
    // guards the clock offset, the time zone and the service paths.
    mutable std::mutex m_lock;
    HttpClient m_http;
    int64_t m_clockOffsetMs = 0;
    std::string m_timeZone;
    std::string m_paths[8];
};

std::string ServiceName(Service service);

}  // namespace standard
