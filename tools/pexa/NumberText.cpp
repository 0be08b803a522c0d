/*
 * Checks the characters itself before calling strtoll, which alone would skip leading spaces and
 * ignore trailing text.
 */
#include "NumberText.h"

#include <cerrno>
#include <cstdlib>

namespace numbertext {

std::optional<int64_t> ParseInt(const std::string& text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    const size_t first = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (first == text.size()) return std::nullopt;
    for (size_t i = first; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // strtoll clamps 9223372036854775808 and reports it only through errno, so an old value must
    // go.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return static_cast<int64_t>(value);
}

}  // namespace numbertext
