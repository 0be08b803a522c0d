/*
 * Answers questions about files through POSIX calls and turns relative names into absolute ones.
 * The start directory is shared state: RememberStartDirectory stores it and Absolute joins
 * relative names to it, so later changes of the current directory do not alter the result.
 */
#include "Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace paths {

const char* const kAdapterFileName = "libPexaAdapter.so";

// Making an entry in a directory takes search permission as well as write permission.
bool IsWritableDirectory(const std::string& directory) { return access(directory.c_str(), W_OK | X_OK) == 0; }

Kind KindOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return Kind::kMissing;
    return S_ISDIR(info.st_mode) ? Kind::kDirectory : Kind::kFile;
}

std::string WhyNotReplaceable(const std::string& path) {
    return access(path.c_str(), W_OK) == 0 ? std::string() : std::strerror(errno);
}

std::string WhyNotAFileName(const std::string&) { return std::string(); }

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool FileSize(const std::string& path, uint64_t& size) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

std::string ForModuleLoader(const std::string& path) { return path; }

namespace {

std::string CurrentDirectory() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // Any failure of getcwd, not just a short buffer, leads to a retry; past 1 MiB the answer
        // is ".".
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
    // Without an earlier RememberStartDirectory, the first relative path fixes the directory.
    if (s_startDirectory.empty()) RememberStartDirectory();
    const std::string& start = s_startDirectory;
    return start == "/" ? "/" + path : start + "/" + path;
}

std::string ExecutableDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return ".";
        // readlink cuts silently and adds no terminator, so a full buffer counts as cut and is
        // enlarged.
        if (static_cast<size_t>(length) < buffer.size()) return DirectoryOf(std::string(buffer.data(), static_cast<size_t>(length)));
        if (buffer.size() > (1u << 20)) return ".";
        buffer.resize(buffer.size() * 2);
    }
}

// "/usr/bin/x" gives "/usr/bin", and "/x" gives "/" rather than an empty name.
std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace paths
