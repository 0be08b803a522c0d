// SOAP 1.2 envelopes of ONVIF requests (with an optional WS-Security
// UsernameToken) and the reading of their answers and faults.
#pragma once

#include "XmlTree.h"

#include <QXmlStreamWriter>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace standard {

namespace ns {
constexpr const char* kSoap = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kDevice = "http://www.onvif.org/ver10/device/wsdl";
constexpr const char* kMedia = "http://www.onvif.org/ver10/media/wsdl";
constexpr const char* kSchema = "http://www.onvif.org/ver10/schema";
constexpr const char* kPtz = "http://www.onvif.org/ver20/ptz/wsdl";
constexpr const char* kImaging = "http://www.onvif.org/ver20/imaging/wsdl";
constexpr const char* kDeviceIo = "http://www.onvif.org/ver10/deviceIO/wsdl";
constexpr const char* kSearch = "http://www.onvif.org/ver10/search/wsdl";
constexpr const char* kEvents = "http://www.onvif.org/ver10/events/wsdl";
constexpr const char* kReplay = "http://www.onvif.org/ver10/replay/wsdl";
constexpr const char* kSecurity = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* kUtility = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
}  // namespace ns

// A WS-Security UsernameToken with PasswordDigest:
// Base64(SHA-1(nonce + created + password)).
struct UsernameToken {
    std::string user;
    std::string nonceBase64;
    std::string created;  // UTC, "2026-12-26T10:00:00.000Z"
    std::string digestBase64;
};

// `nowUtcMs`: milliseconds since 1970 in the device's clock.
UsernameToken MakeUsernameToken(const std::string& user, const std::string& password, int64_t nowUtcMs,
                                const std::string& nonce = std::string());
std::string FormatUtc(int64_t utcMs);

// The body's request element and its content; the writer has the prefixes
// s (envelope), tds, trt, tt, tptz, timg, tmd, tse declared.
using BodyWriter = std::function<void(QXmlStreamWriter&)>;

// `header`, when given, writes more header elements after the token.
std::string SoapEnvelope(const BodyWriter& body, const UsernameToken* token, const BodyWriter* header = nullptr);

struct SoapFault {
    std::string code;     // local part: Sender, Receiver, ...
    std::string subcode;  // local part of the innermost subcode: NotAuthorized, ...
    std::string reason;
};

struct SoapAnswer {
    std::unique_ptr<XmlElement> document;
    const XmlElement* body = nullptr;  // the Body element's first child
    std::optional<SoapFault> fault;
    std::string error;  // not SOAP at all: why
    bool Ok() const { return body != nullptr && !fault; }
};

SoapAnswer ReadSoapAnswer(const std::string& text);

// Whether a fault refuses the credentials or their time (WS-Security).
bool IsAuthenticationFault(const SoapFault& fault);

// The StreamSetup element of GetStreamUri and GetReplayUri, in the request's
// namespace: RTP unicast over RTSP.
void WriteRtspStreamSetup(QXmlStreamWriter& w, const char* requestNamespace);

}  // namespace standard
