// WS-Discovery probes and the answers taken from them.
#include "WsDiscovery.h"
#include "XmlTree.h"

#include <gtest/gtest.h>

using namespace standard;

namespace {

// Builds a ProbeMatches answer with a single match. The three arguments are what a reader filters
// on or extracts, and they go in unescaped, so they must be valid XML text.
std::string Answer(const std::string& relatesTo, const std::string& types, const std::string& xaddrs) {
    return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" xmlns:x=\"http://www.onvif.org/ver10/network/wsdl\">"
           "<s:Header><a:RelatesTo>" + relatesTo + "</a:RelatesTo></s:Header><s:Body><d:ProbeMatches><d:ProbeMatch>"
           "<a:EndpointReference><a:Address>urn:uuid:cam</a:Address></a:EndpointReference><d:Types>" + types +
           "</d:Types><d:Scopes>onvif://www.onvif.org/type/video onvif://www.onvif.org/name/Rig%20Cam%C3%A9ra</d:Scopes>"
           "<d:XAddrs>" + xaddrs + "</d:XAddrs></d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>";
}

}  // namespace

TEST(WsDiscovery, TheProbeAsksForVideoTransmitters) {
    const auto probe = ParseXml(MakeProbe("urn:uuid:1"));
    ASSERT_TRUE(probe);
    // The path names elements without their namespace prefixes, whereas the text of Types below
    // keeps its own.
    EXPECT_EQ(probe->TextAt("Header/MessageID"), "urn:uuid:1");
    EXPECT_EQ(probe->TextAt("Body/Probe/Types"), "dn:NetworkVideoTransmitter");
}

TEST(WsDiscovery, KeepsOnlyAnswersToOurProbe) {
    // The two addresses are surrounded and separated by spaces and a line break, which must not
    // end up in the results.
    const auto matches = ReadProbeMatches(
        Answer("urn:uuid:1", "x:NetworkVideoTransmitter", " http://127.0.0.1:8000/onvif/device_service\n http://[::1]/ "),
        "urn:uuid:1");
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].endpoint, "urn:uuid:cam");
    EXPECT_EQ(matches[0].xaddrs,
              (std::vector<std::string>{"http://127.0.0.1:8000/onvif/device_service", "http://[::1]/"}));
    // The name scope is percent-encoded UTF-8: %20 becomes a space, and %C3%A9 the two bytes of
    // one letter.
    EXPECT_EQ(NameScope(matches[0].scopes), "Rig Cam\xC3\xA9ra");
    // Each of the next answers differs from the accepted one in one respect: the probe it relates
    // to, the device type, or the lack of an address.
    EXPECT_TRUE(ReadProbeMatches(Answer("urn:uuid:other", "x:NetworkVideoTransmitter", "http://h/"), "urn:uuid:1").empty());
    EXPECT_TRUE(ReadProbeMatches(Answer("urn:uuid:1", "x:Printer", "http://h/"), "urn:uuid:1").empty());
    EXPECT_TRUE(ReadProbeMatches(Answer("urn:uuid:1", "x:NetworkVideoTransmitter", ""), "urn:uuid:1").empty());
    // Text that is not XML yields an empty list.
    EXPECT_TRUE(ReadProbeMatches("<not xml", "urn:uuid:1").empty());
}
