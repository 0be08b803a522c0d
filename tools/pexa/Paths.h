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
// Everything before the last '/', or "." when there is none.
std::string DirectoryOf(const std::string& path);

}  // namespace paths
