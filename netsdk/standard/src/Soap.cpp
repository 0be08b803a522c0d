/*
 * Builds SOAP requests and reads their answers. MakeUsernameToken prepares the credentials,
 * SoapEnvelope writes them into the header and lets callbacks fill in the rest, and ReadSoapAnswer
 * parses the reply into a tree with either a body or a fault. IsAuthenticationFault then sorts out
 * the faults that concern credentials. The pointers in an answer refer to its own document, so
 * they last only as long as that tree.
 */
#include "Soap.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

namespace standard {

namespace {

// Fault codes are qualified names whose prefix is the sender's choice, so "ter:NotAuthorized" is
// reduced to "NotAuthorized" for comparison.
std::string LocalPart(const std::string& qualified) {
    const size_t colon = qualified.rfind(':');
    return colon == std::string::npos ? qualified : qualified.substr(colon + 1);
}

// Passing the size keeps zero bytes, which a binary nonce may contain.
QByteArray Bytes(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

std::string FormatUtc(int64_t utcMs) {
    // Zero gives "1970-01-01T00:00:00.000Z".
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC)
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
               .toStdString();
}

UsernameToken MakeUsernameToken(const std::string& user, const std::string& password, int64_t nowUtcMs,
                                const std::string& nonce) {
    QByteArray nonceBytes = Bytes(nonce);
    // A caller's nonce makes the token repeatable; otherwise 16 random bytes are drawn.
    if (nonceBytes.isEmpty()) {
        nonceBytes.resize(16);
        for (char& byte : nonceBytes) byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    UsernameToken token;
    token.user = user;
    token.nonceBase64 = nonceBytes.toBase64().toStdString();
    token.created = FormatUtc(nowUtcMs);
    const QByteArray digest =
        QCryptographicHash::hash(nonceBytes + Bytes(token.created) + Bytes(password), QCryptographicHash::Sha1);
    token.digestBase64 = digest.toBase64().toStdString();
    return token;
}

std::string SoapEnvelope(const BodyWriter& body, const UsernameToken* token, const BodyWriter* header) {
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartDocument();
    // Declared before Envelope opens, so the prefixes hold for the whole document and the
    // callbacks can use them.
    writer.writeNamespace(ns::kSoap, "s");
    writer.writeNamespace(ns::kDevice, "tds");
    writer.writeNamespace(ns::kMedia, "trt");
    writer.writeNamespace(ns::kSchema, "tt");
    writer.writeNamespace(ns::kPtz, "tptz");
    writer.writeNamespace(ns::kImaging, "timg");
    writer.writeNamespace(ns::kDeviceIo, "tmd");
    writer.writeNamespace(ns::kSearch, "tse");
    writer.writeStartElement(ns::kSoap, "Envelope");
    // The condition must match the one that closes Header below, or the end tags would pair with
    // the wrong elements.
    if (token != nullptr || header != nullptr) writer.writeStartElement(ns::kSoap, "Header");
    if (token != nullptr) {
        writer.writeNamespace(ns::kSecurity, "wsse");
        writer.writeNamespace(ns::kUtility, "wsu");
        writer.writeStartElement(ns::kSecurity, "Security");
        // Tells the receiver to answer with a fault if it cannot process this header.
        writer.writeAttribute(ns::kSoap, "mustUnderstand", "true");
        writer.writeStartElement(ns::kSecurity, "UsernameToken");
        writer.writeTextElement(ns::kSecurity, "Username", QString::fromStdString(token->user));
        writer.writeStartElement(ns::kSecurity, "Password");
        writer.writeAttribute("Type",
                              "http://docs.oasis-open.org/wss/2004/01/"
                              "oasis-200401-wss-username-token-profile-1.0#PasswordDigest");
        writer.writeCharacters(QString::fromStdString(token->digestBase64));
        writer.writeEndElement();
        writer.writeStartElement(ns::kSecurity, "Nonce");
        writer.writeAttribute("EncodingType",
                              "http://docs.oasis-open.org/wss/2004/01/"
                              "oasis-200401-wss-soap-message-security-1.0#Base64Binary");
        writer.writeCharacters(QString::fromStdString(token->nonceBase64));
        writer.writeEndElement();
        writer.writeTextElement(ns::kUtility, "Created", QString::fromStdString(token->created));
        writer.writeEndElement();  // UsernameToken
        writer.writeEndElement();  // Security
    }
    // The callback must close each element it opens, because the next end tag is meant for Header.
    // The same holds for body and its end tag.
    if (header != nullptr) (*header)(writer);
    if (token != nullptr || header != nullptr) writer.writeEndElement();  // Header
    writer.writeStartElement(ns::kSoap, "Body");
    body(writer);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return out.toStdString();
}

// Unparsable text leaves document null with an error, and a wrong structure keeps the document but
// leaves body null. In both cases Ok() is false.
SoapAnswer ReadSoapAnswer(const std::string& text) {
    SoapAnswer answer;
    answer.document = ParseXml(text, &answer.error);
    if (!answer.document) return answer;
    if (answer.document->name != "Envelope") {
        answer.error = "not a SOAP envelope";
        return answer;
    }
    const XmlElement* body = answer.document->Child("Body");
    if (body == nullptr) {
        answer.error = "SOAP envelope without a body";
        return answer;
    }
    if (const XmlElement* fault = body->Child("Fault")) {
        SoapFault read;
        // SOAP 1.2: Code/Value with nested Subcode/Value; SOAP 1.1: faultcode, faultstring.
        if (const XmlElement* code = fault->Child("Code")) {
            read.code = LocalPart(code->TextAt("Value"));
            // Each deeper level overwrites the last, so the innermost and most specific subcode
            // remains.
            for (const XmlElement* sub = code->Child("Subcode"); sub != nullptr; sub = sub->Child("Subcode"))
                read.subcode = LocalPart(sub->TextAt("Value"));
        } else {
            read.code = LocalPart(fault->TextAt("faultcode"));
        }
        read.reason = fault->TextAt("Reason/Text");
        if (read.reason.empty()) read.reason = fault->TextAt("faultstring");
        answer.fault = read;
        // Body is set here as well, giving callers access to the fault's details; Ok() is still
        // false because fault is set.
        answer.body = fault;
        return answer;
    }
    // An empty Body stands for itself, so an answer without content still counts as Ok().
    answer.body = body->children.empty() ? body : body->children.front().get();
    return answer;
}

bool IsAuthenticationFault(const SoapFault& fault) {
    static const char* const kCodes[] = {"NotAuthorized", "FailedAuthentication", "MessageExpired",
                                         "InvalidSecurityToken", "InvalidSecurity", "SecurityTokenUnavailable"};
    for (const char* code : kCodes)
        if (fault.subcode == code || fault.code == code) return true;
    return false;
}

// Only the outer element takes the request's namespace; its content belongs to the shared schema.
// Both elements are closed here, so the caller can go on writing beside them.
void WriteRtspStreamSetup(QXmlStreamWriter& w, const char* requestNamespace) {
    w.writeStartElement(requestNamespace, "StreamSetup");
    w.writeTextElement(ns::kSchema, "Stream", "RTP-Unicast");
    w.writeStartElement(ns::kSchema, "Transport");
    w.writeTextElement(ns::kSchema, "Protocol", "RTSP");
    w.writeEndElement();
    w.writeEndElement();
}

}  // namespace standard
