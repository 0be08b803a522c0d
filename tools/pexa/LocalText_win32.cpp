#include "LocalText.h"

#include <windows.h>

#include <vector>

namespace localtext {

// On Windows the console shows the process's ANSI code page; characters it
// cannot show become '?' (WideCharToMultiByte's default character).
std::string FromUtf8(const std::string& utf8) {
    if (utf8.empty() || ::GetACP() == CP_UTF8) return utf8;
    const int length = static_cast<int>(utf8.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (units <= 0) return utf8;
    std::vector<wchar_t> wide(static_cast<size_t>(units));
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), units);
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, "?", nullptr);
    if (bytes <= 0) return utf8;
    std::string text(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), units, text.data(), bytes, "?", nullptr);
    return text;
}

}  // namespace localtext
