// The process's current directory, as 8-bit text of any length.
#pragma once

#include <string>

namespace platform {

// Reads the current directory; false (errno set) when it cannot be read.
bool ReadCurrentDirectory(std::string& directory);

// Makes `directory` the current directory; false (errno set) on failure.
bool ChangeCurrentDirectory(const std::string& directory);

}  // namespace platform
