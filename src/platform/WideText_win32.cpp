/*
 * Converts between 8-bit text and UTF-16 by calling Win32 twice: once to measure, once to fill a
 * string of that size.
 */
#include "platform/WideText.h"

#include <windows.h>

namespace platform {

namespace {

std::wstring WideFrom(UINT codePage, const std::string& text) {
    // The Win32 call rejects a zero length, so empty text returns early.
    if (text.empty()) return std::wstring();
    const int length = static_cast<int>(text.size());
    const int units = ::MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    // A failed conversion also gives an empty string, so callers cannot tell it from empty input.
    if (units <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(units), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), length, wide.data(), units);
    return wide;
}

}  // namespace

std::wstring WideFromAnsi(const std::string& text) { return WideFrom(CP_ACP, text); }

std::wstring WideFromUtf8(const std::string& text) { return WideFrom(CP_UTF8, text); }

std::string Utf8FromWide(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int length = static_cast<int>(text.size());
    // CP_UTF8 requires both last arguments null; U+00E9, one unit, measures two bytes.
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string utf8(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

}  // namespace platform
