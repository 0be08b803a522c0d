/*
 * Sends one WS-Discovery probe over UDP and packs the answers that arrive before a deadline into
 * the caller's buffer as back-to-back NetIpConfig records. Target chooses where the probe goes,
 * SearchDevices sends it and gathers answers, and Record turns one match into a record or refuses
 * it. A set of keys that lives for one call keeps a device that answers repeatedly from being
 * listed twice.
 */
#include "DeviceSearch.h"

#include "Interrupt.h"
#include "MessageHead.h"
#include "SocketApi.h"
#include "TcpStream.h"
#include "Trace.h"
#include "Url.h"
#include "WsDiscovery.h"

#include <NetSDK.h>

#include <QUuid>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace standard {

namespace {

constexpr int32_t kDefaultSearchSeconds = 1;
constexpr int32_t kMaxSearchSeconds = 3600;

// A setting that is present but malformed makes this fail, and so ends the search; only an unset
// or empty one falls back to the multicast group.
bool Target(sockaddr_in& target) {
    const char* setting = std::getenv("NETSDK_DISCOVERY_ADDRESS");
    if (setting == nullptr || *setting == '\0') {
        return ResolveIpv4(kDiscoveryGroup, static_cast<uint16_t>(kDiscoveryPort), target);
    }
    const std::string text = setting;
    const size_t colon = text.rfind(':');
    const auto port = colon == std::string::npos ? std::nullopt : ParseDecimal(text.substr(colon + 1), 65535);
    // Without a colon, port is empty and the test stops there, so the address part is parsed only
    // when a port from 1 to 65535 follows it.
    if (!port || *port == 0 || inet_pton(AF_INET, text.substr(0, colon).c_str(), &target.sin_addr) != 1) {
        netsdk::trace::Line("NETSDK_DISCOVERY_ADDRESS=%s is not a.b.c.d:port: no search", setting);
        return false;
    }
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(*port));
    return true;
}

// Takes the first http address with a literal IPv4 host; later ones are ignored. A false return
// means that no address qualified, and the record is then left unwritten.
bool Record(const ProbeMatch& match, NetIpConfig& record) {
    for (const std::string& address : match.xaddrs) {
        const auto url = ParseUrl(address);
        if (!url || url->scheme != "http") continue;
        in_addr host{};
        if (inet_pton(AF_INET, url->host.c_str(), &host) != 1) continue;
        std::memset(&record, 0, sizeof record);
        std::memcpy(record.addressA, &host.s_addr, 4);
        record.value80 = url->port;
        const std::string name = NameScope(match.scopes);
        // One byte is kept back so that the zeroed field stays terminated. If the cut falls inside
        // a UTF-8 character, the loop below backs up to its first byte and drops that character
        // whole.
        size_t length = std::min(name.size(), sizeof record.text - 1);
        while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
        std::memcpy(record.text, name.data(), length);
        return true;
    }
    return false;
}

}  // namespace

// Returns 1 once the probe is sent and the time has run out, even if nobody answered; 0 means bad
// arguments or a failed start. The count in bytes is in bytes, not records.
int32_t SearchDevices(char* buffer, int32_t size, int32_t* bytes, int32_t searchSeconds) {
    if (bytes != nullptr) *bytes = 0;
    if (buffer == nullptr || size < 0) return 0;
    sockaddr_in target{};
    if (!StartSockets() || !Target(target)) return 0;
    NativeSocket socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket == kNoSocket) return 0;
    MakeNonBlocking(socket);
    const unsigned char ttl = 1;  // the local link only
    ::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&ttl), sizeof ttl);
    const std::string messageId = "urn:uuid:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const std::string probe = MakeProbe(messageId);
    if (::sendto(socket, probe.data(), static_cast<int>(probe.size()), 0, reinterpret_cast<const sockaddr*>(&target),
                 sizeof target) < 0) {
        netsdk::trace::Line("the discovery probe could not be sent: %s", SocketErrorText(LastSocketError()).c_str());
        CloseSocket(socket);
        return 0;
    }
    const int32_t seconds = searchSeconds <= 0 ? kDefaultSearchSeconds : std::min(searchSeconds, kMaxSearchSeconds);
    const Deadline deadline = Deadline::In(int64_t{seconds} * 1000);
    std::set<std::string> seen;
    int32_t filled = 0;
    std::string answer(kMaxDiscoveryAnswer, '\0');
    while (WaitReady(socket, POLLIN, deadline, nullptr) == IoStatus::kOk) {
        const long got = ::recv(socket, &answer[0], static_cast<int>(answer.size()), 0);
        // An empty datagram or a receive error does not end the search; only WaitReady does.
        if (got <= 0) continue;
        for (const ProbeMatch& match : ReadProbeMatches(answer.substr(0, static_cast<size_t>(got)), messageId)) {
            const std::string key = match.endpoint.empty() ? match.xaddrs.front() : match.endpoint;
            NetIpConfig record;
            if (!seen.insert(key).second || !Record(match, record)) continue;
            // A record that does not fit is left out whole, and the call still succeeds.
            if (filled + static_cast<int32_t>(sizeof record) > size) continue;
            std::memcpy(buffer + filled, &record, sizeof record);
            filled += static_cast<int32_t>(sizeof record);
        }
    }
    CloseSocket(socket);
    if (bytes != nullptr) *bytes = filled;
    return 1;
}

}  // namespace standard
