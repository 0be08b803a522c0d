#include "Paths.h"

#include <unistd.h>

#include <vector>

namespace paths {

const char* const kAdapterFileName = "libPexaAdapter.so";

bool IsWritableDirectory(const std::string& directory) { return access(directory.c_str(), W_OK | X_OK) == 0; }

namespace {

std::string CurrentDirectory() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (buffer.size() > (1u << 20)) return ".";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string s_startDirectory;

}  // namespace

void RememberStartDirectory() { s_startDirectory = CurrentDirectory(); }

std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    if (s_startDirectory.empty()) RememberStartDirectory();
    const std::string& start = s_startDirectory;
    return start == "/" ? "/" + path : start + "/" + path;
}

std::string ExecutableDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return ".";
        if (static_cast<size_t>(length) < buffer.size()) return DirectoryOf(std::string(buffer.data(), static_cast<size_t>(length)));
        if (buffer.size() > (1u << 20)) return ".";
        buffer.resize(buffer.size() * 2);
    }
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace paths
