// The system's error codes as the platform seams report them (errno values,
// GetLastError() values on Windows), for tests that inject or expect them.
#pragma once

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

namespace syserr {

#ifdef _WIN32
constexpr int kDiskFull = ERROR_DISK_FULL;                 // 112
constexpr int kOtherWriteError = ERROR_WRITE_FAULT;        // 29
constexpr int kMissingDirectory = ERROR_FILE_NOT_FOUND;    // 2
// Loading a module: LoadLibraryExW's codes.
constexpr int kModuleMissing = ERROR_MOD_NOT_FOUND;        // 126
constexpr int kNotAModule = ERROR_BAD_EXE_FORMAT;          // 193
constexpr int kFolderAsModule = ERROR_ACCESS_DENIED;       // 5: a folder opens as no file
constexpr int kOutOfMemory = ERROR_NOT_ENOUGH_MEMORY;      // 8
// Codes of a file that cannot grow, and some that are no full disk.
constexpr int kCannotGrow[] = {ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL};
constexpr int kNotFull[] = {0, ERROR_WRITE_FAULT, ERROR_INVALID_HANDLE, ERROR_ACCESS_DENIED};
#else
constexpr int kDiskFull = ENOSPC;
constexpr int kOtherWriteError = EIO;
constexpr int kMissingDirectory = ENOENT;
constexpr int kModuleMissing = ENOENT;
constexpr int kNotAModule = ENOEXEC;
constexpr int kFolderAsModule = EISDIR;
constexpr int kOutOfMemory = ENOMEM;
constexpr int kCannotGrow[] = {ENOSPC, EDQUOT, EFBIG};
constexpr int kNotFull[] = {0, EIO, EBADF, EACCES};
#endif

}  // namespace syserr
