/*
 * Splits an address into scheme, host, port and path, and puts it together again. Parsing cuts at
 * the first slash after the scheme, then takes credentials and port off the part before it.
 * DefaultPort serves both directions and also decides which schemes are accepted.
 */
#include "Url.h"

#include "MessageHead.h"

#include <cctype>

namespace standard {

namespace {

// 0 marks an unknown scheme, which ParseUrl refuses.
uint16_t DefaultPort(const std::string& scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    if (scheme == "rtsp") return 554;
    return 0;
}

}  // namespace

std::optional<Url> ParseUrl(const std::string& input) {
    const std::string text = Trim(input);
    const size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    Url url;
    // Lower case is needed for the exact comparison in DefaultPort. The unsigned char cast matters
    // because tolower is undefined for negative values.
    for (size_t i = 0; i < colon; ++i) url.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))));
    if (DefaultPort(url.scheme) == 0) return std::nullopt;
    const size_t hostStart = colon + 3;
    size_t pathStart = text.find('/', hostStart);
    if (pathStart == std::string::npos) pathStart = text.size();
    std::string authority = text.substr(hostStart, pathStart - hostStart);
    // The last '@' is used, so a password that contains one is still removed whole.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);  // credentials in the address are dropped
    url.port = DefaultPort(url.scheme);
    if (!authority.empty() && authority[0] == '[') {
        // "[ab]:8554" gives host "ab" and leaves ":8554". After the bracket, a port or nothing may
        // follow.
        const size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        url.host = authority.substr(1, close - 1);
        authority = authority.substr(close + 1);
        if (!authority.empty() && authority[0] != ':') return std::nullopt;
        if (!authority.empty()) {
            const auto port = ParseDecimal(authority.substr(1), 65535);
            if (!port || *port == 0) return std::nullopt;
            url.port = static_cast<uint16_t>(*port);
        }
    } else {
        const size_t portColon = authority.find(':');
        url.host = authority.substr(0, portColon);
        if (portColon != std::string::npos) {
            const auto port = ParseDecimal(authority.substr(portColon + 1), 65535);
            if (!port || *port == 0) return std::nullopt;
            url.port = static_cast<uint16_t>(*port);
        }
    }
    if (url.host.empty()) return std::nullopt;
    // Without a slash, a query lands in the host part: "cam?x=1" is refused here.
    for (char c : url.host)
        if (static_cast<unsigned char>(c) <= 32 || c == '/' || c == '?' || c == '#') return std::nullopt;
    url.path = pathStart < text.size() ? text.substr(pathStart) : "/";
    // Refusing blanks and line breaks keeps the path usable within a single line of text.
    for (char c : url.path)
        if (static_cast<unsigned char>(c) < 32 || c == ' ' || c == 127) return std::nullopt;
    return url;
}

std::string UrlText(const Url& url) {
    // A host with a colon gets back the brackets that ParseUrl removed, so its colons are not read
    // as the start of a port.
    std::string text = url.scheme + "://" + (url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host);
    if (url.port != DefaultPort(url.scheme)) text += ":" + std::to_string(url.port);
    return text + url.path;
}

}  // namespace standard
