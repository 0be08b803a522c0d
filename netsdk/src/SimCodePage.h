// Text of a simulated device in its own code page: device files are UTF-8,
// devices keep their channel names in a code page such as GBK.
#pragma once

#include <optional>
#include <string>

namespace netsdk {

// `utf8` in the code page named `codePage` (an iconv name), or nothing when
// the code page is unknown or the text has a character it cannot hold.
std::optional<std::string> FromUtf8(const std::string& codePage, const std::string& utf8);

}  // namespace netsdk
