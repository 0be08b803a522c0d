#include "platform/FileIo.h"

#include "platform/WindowsPaths.h"

#include <fcntl.h>
#include <io.h>

#include <cstring>

#include <windows.h>

namespace platform {

namespace {

// CreateFile's disposition for a C stream mode ("wb", "ab", "r+b", ...).
DWORD Disposition(const char* mode) {
    switch (mode[0]) {
    case 'w': return CREATE_ALWAYS;
    case 'a': return OPEN_ALWAYS;
    default: return OPEN_EXISTING;
    }
}

DWORD Access(const char* mode) {
    if (std::strchr(mode, '+') != nullptr) return GENERIC_READ | GENERIC_WRITE;
    return mode[0] == 'r' ? GENERIC_READ : GENERIC_WRITE;
}

int CrtFlags(const char* mode) {
    int flags = std::strchr(mode, 'b') != nullptr ? _O_BINARY : _O_TEXT;
    if (mode[0] == 'a') flags |= _O_APPEND;
    if (mode[0] == 'r' && std::strchr(mode, '+') == nullptr) flags |= _O_RDONLY;
    return flags;
}

}  // namespace

// The file is opened with CreateFileW under its extended-length name (a
// reserved name is refused with ERROR_INVALID_NAME) and the C runtime's
// stream sits on that handle; its writes are WriteFile calls, whose error
// GetLastError() keeps.
std::FILE* FileIo::Open(const char* name, const char* mode) {
    const std::wstring path = FileCallPath(name);
    if (path.empty()) return nullptr;
    const HANDLE handle = ::CreateFileW(path.c_str(), Access(mode), FILE_SHARE_READ, nullptr, Disposition(mode),
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), CrtFlags(mode));
    if (descriptor < 0) {
        ::CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(descriptor, mode);
    if (file == nullptr) ::_close(descriptor);
    return file;
}

int FileIo::SetBuffer(std::FILE* file, char* buffer, size_t size) {
    return std::setvbuf(file, buffer, buffer != nullptr ? _IOFBF : _IONBF, size);
}

// A write that the disk cuts short can store bytes the C runtime does not
// count (it reports the failed call as nothing written): on an unbuffered
// stream the file's position says how many were stored.
size_t FileIo::Write(const void* data, size_t itemSize, size_t items, std::FILE* file) {
    ::SetLastError(0);
    const int descriptor = ::_fileno(file);
    const __int64 before = ::_telli64(descriptor);
    const size_t stored = std::fwrite(data, itemSize, items, file);
    if (stored == items || before < 0 || itemSize == 0) return stored;
    const DWORD error = ::GetLastError();
    const __int64 after = ::_telli64(descriptor);
    ::SetLastError(error);
    if (after <= before) return stored;
    const auto positioned = static_cast<size_t>(after - before) / itemSize;
    return positioned > stored && positioned <= items ? positioned : stored;
}

int FileIo::Flush(std::FILE* file) {
    ::SetLastError(0);
    return std::fflush(file);
}

int FileIo::Close(std::FILE* file) {
    ::SetLastError(0);
    return std::fclose(file);
}

int FileIo::LastError() { return static_cast<int>(::GetLastError()); }

// The file cannot grow: the disk is full, or the file has reached the largest
// size its file system allows.
bool FileIo::IsDiskFull(int error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// Writes to pipes and devices block on Windows.
bool FileIo::SetNonBlocking(std::FILE*) { return false; }

bool FileIo::WaitWritable(std::FILE*, int) { return false; }

bool FileIo::WouldBlock(int) { return false; }

FileIo& FileIo::System() {
    static FileIo io;
    return io;
}

}  // namespace platform
