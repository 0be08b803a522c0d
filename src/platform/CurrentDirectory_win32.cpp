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

}  // namespace

bool ReadCurrentDirectory(std::string& directory) {
    // The first call tells the size the path needs, its NUL included; the
    // directory may change between the calls, so ask again until it fits.
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return Failed();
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
