#include "platform/CurrentDirectory.h"

#include "platform/WideText.h"

#include <cerrno>
#include <vector>

#include <windows.h>

namespace platform {

// The Win32 error code goes into errno, where callers look for it.
namespace {

bool Failed() {
    errno = static_cast<int>(::GetLastError());
    return false;
}

// A directory longer than MAX_PATH, which GetCurrentDirectoryA refuses
// (ERROR_FILENAME_EXCED_RANGE): read in UTF-16 and converted to the ANSI
// code page.
bool ReadLongCurrentDirectory(std::string& directory) {
    std::vector<wchar_t> wide(32768);
    const DWORD units = ::GetCurrentDirectoryW(static_cast<DWORD>(wide.size()), wide.data());
    if (units == 0 || units >= wide.size()) return Failed();
    const int length = static_cast<int>(units);
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return Failed();
    std::string text(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, text.data(), bytes, nullptr, nullptr);
    directory = text;
    return true;
}

}  // namespace

bool ReadCurrentDirectory(std::string& directory) {
    // The first call tells the size the path needs, its NUL included; the
    // directory may change between the calls, so ask again until it fits.
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0)
            return ::GetLastError() == ERROR_FILENAME_EXCED_RANGE ? ReadLongCurrentDirectory(directory) : Failed();
        if (length < buffer.size()) {
            directory.assign(buffer.data(), length);
            return true;
        }
        buffer.resize(length);
    }
}

bool ChangeCurrentDirectory(const std::string& directory) {
    const std::wstring wide = WideFromAnsi(directory);
    if (::SetCurrentDirectoryW(wide.c_str()) == 0) return Failed();
    return true;
}

}  // namespace platform
