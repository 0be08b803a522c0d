// WS-Discovery (2005/04, as ONVIF devices speak it): the Probe for network
// video transmitters and the reading of ProbeMatches answers.
#pragma once

#include <string>
#include <vector>

namespace standard {

constexpr const char* kDiscoveryGroup = "239.255.255.250";
constexpr unsigned kDiscoveryPort = 3702;
constexpr size_t kMaxDiscoveryAnswer = 64 * 1024;

struct ProbeMatch {
    std::string endpoint;             // EndpointReference/Address
    std::vector<std::string> xaddrs;  // the device service addresses
    std::vector<std::string> scopes;
    std::string types;
};

// A Probe with that message id ("urn:uuid:...").
std::string MakeProbe(const std::string& messageId);

// The matches of one answer; only those that relate to our probe (when
// the answer says what it relates to) and name a network video transmitter
// (or no type at all).
std::vector<ProbeMatch> ReadProbeMatches(const std::string& answer, const std::string& messageId);

// The device name of the scopes (onvif://www.onvif.org/name/...),
// percent-decoded; empty when none.
std::string NameScope(const std::vector<std::string>& scopes);

}  // namespace standard
