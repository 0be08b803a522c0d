// The xs:dateTime of SOAP answers (search results, event times, terms of
// subscriptions).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace standard {

// An xs:dateTime ("2025-01-10T08:00:00Z", fractions and an offset allowed;
// without an offset, UTC) in milliseconds since 1970 UTC; nothing for text
// that names no calendar time.
std::optional<int64_t> ParseXsDateTime(const std::string& text);

}  // namespace standard
