// File names as the user gives them: bytes, never re-encoded.
#pragma once

#include <cstdint>
#include <cstdio>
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

// The file system's calls on the user's names, without a length limit (on
// Windows through the wide calls and the extended-length form).
enum class Kind { kMissing, kFile, kDirectory };
Kind KindOf(const std::string& path);
// Empty when the existing file can be opened for writing as the writers
// open it, else why not (another process has it open, access denied, ...).
std::string WhyNotReplaceable(const std::string& path);
// Empty, or why the system would not make a file of that name (on Windows a
// reserved device name or a trailing dot or space).
std::string WhyNotAFileName(const std::string& path);
std::FILE* OpenFile(const std::string& path, const char* mode);
bool RemoveFile(const std::string& path);
// The file's size; false when it cannot be read.
bool FileSize(const std::string& path, uint64_t& size);
// The path in the form the module loader takes (UTF-8 on Windows).
std::string ForModuleLoader(const std::string& path);

// Paths.cpp holds the POSIX forms, Paths_win32.cpp the Windows ones.

}  // namespace paths
