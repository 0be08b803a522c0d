// Device texts reach the client as UTF-8; the terminal expects the code page
// of the user's locale. Converts for display.
#pragma once

#include <string>

namespace localtext {

// The UTF-8 text in the character set of the current LC_CTYPE locale;
// characters that set cannot show become '?'.
std::string FromUtf8(const std::string& utf8);

}  // namespace localtext
