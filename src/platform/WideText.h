// 8-bit text as UTF-16 and back, for the wide Win32 calls: the client's text
// is in the process's ANSI code page; the adapter's own paths (the current
// directory, the modules it loads) are held as UTF-8, which keeps every
// character of a folder's name whatever the code page.
#pragma once

#include <string>

namespace platform {

// The whole text converted with MultiByteToWideChar(CP_ACP); bytes that form
// no character become U+FFFD.
std::wstring WideFromAnsi(const std::string& text);

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

}  // namespace platform
