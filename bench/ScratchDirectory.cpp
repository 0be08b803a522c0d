/*
 * Creates one uniquely named directory per process when a path is first asked for, hands out names
 * below it, and deletes the whole tree when static objects are destroyed at exit.
 */
#include "ScratchDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace bench {

namespace {

std::string BaseDirectory() {
    if (const char* chosen = std::getenv("PEXA_BENCH_SCRATCH"); chosen != nullptr && *chosen != '\0') return chosen;
    std::error_code error;
    if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
    return std::filesystem::temp_directory_path(error).string();
}

struct Directory {
    std::string path;
    Directory() {
        std::string pattern = BaseDirectory() + "/pexa-bench-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy; on
        // failure path stays empty and the destructor removes nothing.
        if (::mkdtemp(buffer.data()) != nullptr) path = buffer.data();
    }
    ~Directory() {
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
};

}  // namespace

const std::string& ScratchDirectory() {
    static const Directory directory;
    return directory.path;
}

std::string ScratchPath(const std::string& name) { return ScratchDirectory() + "/" + name; }

}  // namespace bench
