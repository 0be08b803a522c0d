/*
 * Turns the received bytes of an HTTP or RTSP response head into a status and a list of name/value
 * pairs. FindHeadEnd tells whether the head has arrived in full; ParseMessageHead then cuts its
 * text into lines, and Field or Fields look names up in the result without regard to case. The
 * functions share no state, and the parsers answer malformed input with an empty optional.
 */
#include "MessageHead.h"

#include <cctype>
#include <cstring>

namespace standard {

namespace {

// The inner cast keeps bytes above 127 from reaching tolower as negative numbers, for which its
// behaviour is undefined.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool IsTokenChar(char c) {
    return c > 32 && c < 127 && std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

}  // namespace

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
    return text.substr(begin, end - begin);
}

std::optional<unsigned long long> ParseDecimal(const std::string& text, unsigned long long maximum) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tested before the multiplication, so that value neither wraps nor passes the maximum:
        // with 999, "1000" fails at its last digit, as 100 > (999 - 0) / 10 = 99.
        if (value > (maximum - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::string> MessageHead::Field(const std::string& name) const {
    for (const auto& field : fields)
        if (EqualsIgnoringCase(field.first, name)) return field.second;
    return std::nullopt;
}

std::vector<std::string> MessageHead::Fields(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& field : fields)
        if (EqualsIgnoringCase(field.first, name)) found.push_back(field.second);
    return found;
}

size_t FindHeadEnd(const char* data, size_t length) {
    for (size_t i = 0; i + 1 < length; ++i) {
        if (data[i] != '\n') continue;
        if (data[i + 1] == '\n') return i + 2;
        // A CR that is the last byte received is no end yet, since its LF may still follow. In
        // "A\r\n\r\n" the match is at i = 2 and 5 is returned; a real end is at least 2, so 0 is
        // free to mean "not yet".
        if (data[i + 1] == '\r' && i + 2 < length && data[i + 2] == '\n') return i + 3;
    }
    return 0;
}

std::optional<MessageHead> ParseMessageHead(const std::string& text, const char* protocolName) {
    if (text.size() > kMaxHeadBytes) return std::nullopt;
    MessageHead head;
    size_t position = 0;
    bool first = true;
    while (position < text.size()) {
        size_t end = text.find('\n', position);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(position, end - position);
        position = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first) {
            first = false;
            const size_t space = line.find(' ');
            if (space == std::string::npos) return std::nullopt;
            head.protocol = line.substr(0, space);
            const std::string prefix = std::string(protocolName) + "/";
            if (head.protocol.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
            // The reason is optional: "HTTP/1.1 200" has no second space, and the code then runs
            // to the end of the line.
            const size_t codeEnd = line.find(' ', space + 1);
            const std::string code =
                line.substr(space + 1, codeEnd == std::string::npos ? std::string::npos : codeEnd - space - 1);
            const auto status = ParseDecimal(code, 999);
            // ParseDecimal alone would take "20" or "0200", hence the check of the length.
            if (!status || code.size() != 3) return std::nullopt;
            head.status = static_cast<int>(*status);
            if (codeEnd != std::string::npos) head.reason = line.substr(codeEnd + 1);
            continue;
        }
        if (line.empty()) continue;
        // A folded line before the first field falls through to the name check below, where its
        // leading blank or the lack of a colon refuses the whole head.
        if ((line[0] == ' ' || line[0] == '\t') && !head.fields.empty()) {
            head.fields.back().second += " " + Trim(line);  // an obsolete folded line
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) return std::nullopt;
        const std::string name = line.substr(0, colon);
        for (char c : name)
            if (!IsTokenChar(c)) return std::nullopt;
        if (head.fields.size() >= kMaxHeaderFields) return std::nullopt;
        head.fields.emplace_back(name, Trim(line.substr(colon + 1)));
    }
    if (first) return std::nullopt;
    return head;
}

}  // namespace standard
