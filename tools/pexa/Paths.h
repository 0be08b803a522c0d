// File names as the user gives them: bytes, never re-encoded.
#pragma once

#include <string>

namespace paths {

// Keeps the directory the client was started in; call before anything
// changes the current directory.
void RememberStartDirectory();
// `path` made absolute against the directory the client was started in.
std::string Absolute(const std::string& path);
// The directory of the running program.
std::string ExecutableDirectory();
// Everything before the last '/' (or '\\' on Windows), or "." when there is none.
std::string DirectoryOf(const std::string& path);
// The adapter's file name on this platform, looked for beside the program.
extern const char* const kAdapterFileName;
// Whether new files can be made in the directory.
bool IsWritableDirectory(const std::string& directory);

// Paths.cpp holds the POSIX forms, Paths_win32.cpp the Windows ones.

}  // namespace paths
