// 8-bit text of the process's ANSI code page as UTF-16, for the wide Win32
// calls.
#pragma once

#include <string>

namespace platform {

// The whole text converted with MultiByteToWideChar(CP_ACP); bytes that form
// no character become U+FFFD.
std::wstring WideFromAnsi(const std::string& text);

}  // namespace platform
