#include "Paths.h"

#include <windows.h>

#include <io.h>

#include <vector>

namespace paths {

const char* const kAdapterFileName = "PexaAdapter.dll";

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// "C:\...", "\\server\...", or "\..." (the current drive's root).
bool IsAbsolute(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return true;
    return !path.empty() && IsSeparator(path[0]);
}

std::string CurrentDirectory() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return ".";
        if (length < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(length);
    }
}

std::string s_startDirectory;

}  // namespace

void RememberStartDirectory() { s_startDirectory = CurrentDirectory(); }

std::string Absolute(const std::string& path) {
    if (path.empty() || IsAbsolute(path)) return path;
    if (s_startDirectory.empty()) RememberStartDirectory();
    const std::string& start = s_startDirectory;
    return IsSeparator(start.back()) ? start + path : start + "\\" + path;
}

std::string ExecutableDirectory() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return ".";
        if (length < buffer.size()) return DirectoryOf(std::string(buffer.data(), length));
        if (buffer.size() > (1u << 16)) return ".";
        buffer.resize(buffer.size() * 2);
    }
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    // The root keeps its separator: "C:\" and "\".
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

// Windows has no search right on directories: writing is what counts.
bool IsWritableDirectory(const std::string& directory) { return ::_access(directory.c_str(), 2) == 0; }

}  // namespace paths
