// The parts of http:// and rtsp:// addresses the library uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace standard {

struct Url {
    std::string scheme;  // lower case: "http", "https", "rtsp"
    std::string host;
    uint16_t port = 0;   // the scheme's default when the address names none
    std::string path;    // from the first '/' on, query included; "/" when empty
};

std::optional<Url> ParseUrl(const std::string& text);

// The address as text again.
std::string UrlText(const Url& url);

}  // namespace standard
