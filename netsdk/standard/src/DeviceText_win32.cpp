/*
 * Converts UTF-8 to a Windows code page by way of UTF-16, since the system calls convert only to
 * or from wide text. Each of the two steps runs twice, first to measure and then to fill. A failed
 * measurement returns the input unchanged.
 */
#include "DeviceText.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace standard {

namespace {

// PEXA_DEVICE_CHARSET as a code page: a number, a few common names, else the ANSI code page.
UINT TargetCodePage() {
    const char* setting = std::getenv("PEXA_DEVICE_CHARSET");
    if (setting == nullptr || *setting == '\0') return CP_ACP;
    const std::string name = setting;
    if (name.find_first_not_of("0123456789") == std::string::npos) return static_cast<UINT>(std::atoi(setting));
    if (name == "GBK" || name == "GB2312" || name == "CP936") return 936;
    if (name == "BIG5" || name == "BIG-5") return 950;
    if (name == "UTF-8") return CP_UTF8;
    return CP_ACP;
}

}  // namespace

std::string ToDeviceText(const std::string& utf8) {
    // MultiByteToWideChar fails on a length of zero, so empty text leaves early.
    if (utf8.empty()) return utf8;
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (units <= 0) return utf8;
    std::wstring wide(static_cast<size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], units);
    const UINT page = TargetCodePage();
    // The explicit length keeps a terminator out of the count. The last two arguments must be null
    // when the page is CP_UTF8.
    const int bytes = ::WideCharToMultiByte(page, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return utf8;
    std::string out(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(page, 0, wide.data(), units, &out[0], bytes, nullptr, nullptr);
    return out;
}

}  // namespace standard
