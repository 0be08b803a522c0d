// The head of an HTTP or RTSP response: status line and header fields, as
// both protocols write them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standard {

constexpr size_t kMaxHeadBytes = 16 * 1024;  // status line and fields together
constexpr size_t kMaxHeaderFields = 64;

struct MessageHead {
    std::string protocol;  // "HTTP/1.1", "RTSP/1.0"
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> fields;

    // The first field of that name (case-insensitive), trimmed.
    std::optional<std::string> Field(const std::string& name) const;
    // Every field of that name, in order.
    std::vector<std::string> Fields(const std::string& name) const;
};

// Where the head ends (just past the empty line) in `data`, or 0 when its end
// has not arrived. Bare LF line ends are accepted as well as CRLF.
size_t FindHeadEnd(const char* data, size_t length);

// Parses a head (without the empty line) whose status line starts with
// `protocolName` ("HTTP" or "RTSP"); nothing when it is malformed or past the
// limits above.
std::optional<MessageHead> ParseMessageHead(const std::string& text, const char* protocolName);

bool EqualsIgnoringCase(const std::string& a, const std::string& b);
std::string Trim(const std::string& text);
// A decimal number without sign, at most `maximum`; nothing otherwise.
std::optional<unsigned long long> ParseDecimal(const std::string& text, unsigned long long maximum);

}  // namespace standard
