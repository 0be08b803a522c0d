/*
 * Builds the discovery question as a SOAP envelope and reads the answers to it. The message id
 * links the two: the one given to MakeProbe must be passed to ReadProbeMatches, which drops
 * answers that relate to another. Answers are searched by local element name through XmlTree, so a
 * device's choice of prefixes does not matter. NameScope then works on the scopes of a match.
 */
#include "WsDiscovery.h"

#include "XmlTree.h"

#include <QByteArray>
#include <QXmlStreamWriter>

namespace standard {

namespace {

constexpr const char* kAddressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr const char* kDiscovery = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr const char* kDeviceWsdl = "http://www.onvif.org/ver10/network/wsdl";
// Bounds how many entries one answer can add to the result.
constexpr size_t kMaxMatches = 64;

// Splits at XML white space; runs of it give no empty words, and blank text gives an empty list.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        const size_t begin = text.find_first_not_of(" \t\r\n", at);
        if (begin == std::string::npos) break;
        size_t end = text.find_first_of(" \t\r\n", begin);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(begin, end - begin));
        at = end;
    }
    return words;
}

}  // namespace

std::string MakeProbe(const std::string& messageId) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    // Namespaces written before the first element are declared on that element, the Envelope.
    w.writeNamespace("http://www.w3.org/2003/05/soap-envelope", "s");
    w.writeNamespace(kAddressing, "a");
    w.writeNamespace(kDiscovery, "d");
    // The prefix must stay the same as in the Types text below. The writer treats
    // "dn:NetworkVideoTransmitter" as plain text and would not adjust it.
    w.writeNamespace(kDeviceWsdl, "dn");
    w.writeStartElement("http://www.w3.org/2003/05/soap-envelope", "Envelope");
    w.writeStartElement("http://www.w3.org/2003/05/soap-envelope", "Header");
    w.writeTextElement(kAddressing, "Action", "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe");
    w.writeTextElement(kAddressing, "MessageID", QString::fromStdString(messageId));
    w.writeTextElement(kAddressing, "To", "urn:schemas-xmlsoap-org:ws:2005:04:discovery");
    w.writeEndElement();
    w.writeStartElement("http://www.w3.org/2003/05/soap-envelope", "Body");
    w.writeStartElement(kDiscovery, "Probe");
    w.writeTextElement(kDiscovery, "Types", "dn:NetworkVideoTransmitter");
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out.toStdString();
}

std::vector<ProbeMatch> ReadProbeMatches(const std::string& answer, const std::string& messageId) {
    std::vector<ProbeMatch> matches;
    // An oversized, malformed or unrelated answer gives the same empty list as one without
    // matches.
    if (answer.size() > kMaxDiscoveryAnswer) return matches;
    const auto root = ParseXml(answer);
    if (!root || root->name != "Envelope") return matches;
    const XmlElement* header = root->Child("Header");
    if (header != nullptr) {
        const XmlElement* relates = header->Child("RelatesTo");
        // An answer without a RelatesTo is accepted; one that names a different id is not.
        if (relates != nullptr && relates->text != messageId) return matches;
    }
    const XmlElement* body = root->Child("Body");
    const XmlElement* list = body == nullptr ? nullptr : body->Child("ProbeMatches");
    if (list == nullptr) return matches;
    for (const XmlElement* entry : list->Children("ProbeMatch")) {
        if (matches.size() >= kMaxMatches) break;
        ProbeMatch match;
        match.endpoint = entry->TextAt("EndpointReference/Address");
        match.types = entry->TextAt("Types");
        match.xaddrs = Words(entry->TextAt("XAddrs"));
        match.scopes = Words(entry->TextAt("Scopes"));
        // An entry without types counts as a transmitter. Otherwise one of its types must match
        // after its prefix is cut: "x:Device y:NetworkVideoTransmitter" passes on the second word.
        bool transmitter = match.types.empty();
        for (const std::string& type : Words(match.types)) {
            const size_t colon = type.rfind(':');
            if ((colon == std::string::npos ? type : type.substr(colon + 1)) == "NetworkVideoTransmitter")
                transmitter = true;
        }
        // An entry without a service address is dropped, as there would be nothing to connect to.
        // Dropped entries do not count towards kMaxMatches.
        if (transmitter && !match.xaddrs.empty()) matches.push_back(std::move(match));
    }
    return matches;
}

std::string NameScope(const std::vector<std::string>& scopes) {
    static const std::string kPrefix = "onvif://www.onvif.org/name/";
    for (const std::string& scope : scopes) {
        // The comparison is case-sensitive, and the first scope with the prefix decides. A
        // remainder of "Front%20Door" becomes "Front Door".
        if (scope.compare(0, kPrefix.size(), kPrefix) != 0) continue;
        return QByteArray::fromPercentEncoding(QByteArray::fromStdString(scope.substr(kPrefix.size()))).toStdString();
    }
    return std::string();
}

}  // namespace standard
