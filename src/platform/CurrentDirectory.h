// The process's current directory, as 8-bit text of any length: the system's
// bytes on POSIX, UTF-8 on Windows (read and set through the wide calls, so
// that a folder name outside the ANSI code page survives).
#pragma once

#include <string>

namespace platform {

// Between the parts of a path the adapter builds itself: '/', on Windows '\'.
extern const char kPathSeparator;

// Reads the current directory; false (errno set) when it cannot be read.
bool ReadCurrentDirectory(std::string& directory);

// Makes `directory` the current directory; false (errno set) on failure.
bool ChangeCurrentDirectory(const std::string& directory);

}  // namespace platform
