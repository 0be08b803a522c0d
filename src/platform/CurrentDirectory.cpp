#include "platform/CurrentDirectory.h"

#include <cerrno>
#include <vector>

#include <unistd.h>

namespace platform {

const char kPathSeparator = '/';

bool ReadCurrentDirectory(std::string& directory) {
    // Grow the buffer until the whole path fits; no fixed limit.
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
    directory.assign(buffer.data());
    return true;
}

bool ChangeCurrentDirectory(const std::string& directory) { return ::chdir(directory.c_str()) == 0; }

}  // namespace platform
