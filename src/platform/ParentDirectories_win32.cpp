#include "platform/ParentDirectories.h"

#include "platform/WindowsPaths.h"

#include <string>

#include <windows.h>

namespace platform {

namespace {

bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The extended-length form's root: \\?\C:\ or \\?\UNC\server\share\.
size_t RootLength(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        const size_t server = path.find(L'\\', 8);
        const size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        return share == std::wstring::npos ? path.size() : share + 1;
    }
    return path.size() >= 7 && path[5] == L':' ? 7 : 4;
}

}  // namespace

// Through the extended-length form (no length limit); a name with a reserved
// part makes nothing, as its file is refused.
void CreateParentDirectories(const char* fileName) {
    const std::wstring path = FileCallPath(fileName);
    const size_t last = path.find_last_of(L'\\');
    if (path.empty() || last == std::wstring::npos) return;
    const std::wstring directory = path.substr(0, last);
    if (directory.size() < RootLength(path) || IsDirectory(directory)) return;
    // Each missing level in turn, from the root down.
    for (size_t end = directory.find(L'\\', RootLength(path)); ; end = directory.find(L'\\', end + 1)) {
        const std::wstring level = directory.substr(0, end);
        if (!IsDirectory(level)) ::CreateDirectoryW(level.c_str(), nullptr);
        if (end == std::wstring::npos) break;
    }
}

}  // namespace platform
