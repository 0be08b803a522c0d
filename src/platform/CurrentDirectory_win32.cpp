#include "platform/CurrentDirectory.h"

#include "platform/WideText.h"

#include <cerrno>
#include <vector>

#include <windows.h>

namespace platform {

const char kPathSeparator = '\\';

namespace {

// The Win32 error code goes into errno, where callers look for it.
bool Failed() {
    errno = static_cast<int>(::GetLastError());
    return false;
}

}  // namespace

// Read in UTF-16 and held as UTF-8: the ANSI form would turn every character
// outside the code page into '?'.
bool ReadCurrentDirectory(std::string& directory) {
    // The first call tells the size the path needs, its NUL included; the
    // directory may change between the calls, so ask again until it fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return Failed();
        if (length < buffer.size()) {
            directory = Utf8FromWide(std::wstring(buffer.data(), length));
            return true;
        }
        buffer.resize(length);
    }
}

bool ChangeCurrentDirectory(const std::string& directory) {
    const std::wstring wide = WideFromUtf8(directory);
    if (::SetCurrentDirectoryW(wide.c_str()) == 0) return Failed();
    return true;
}

}  // namespace platform
