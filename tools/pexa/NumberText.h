// Whole numbers as the user types them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace numbertext {

// A decimal whole number, optionally signed, nothing else around it.
std::optional<int64_t> ParseInt(const std::string& text);

}  // namespace numbertext
