#include "platform/FileIo.h"

#include "platform/WindowsPaths.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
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

HANDLE HandleOf(std::FILE* file) { return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file))); }

bool IsPipe(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_PIPE; }

// The error a write into a full pipe in non-blocking mode leaves: the call
// succeeds and writes nothing.
constexpr DWORD kPipeFull = ERROR_RETRY;
constexpr DWORD kLargestPipeWrite = 64 * 1024;

// WriteFile on the pipe itself: the C runtime takes a non-blocking write that
// wrote nothing for a failure. A write that does not fit may be refused whole
// (one larger than the pipe's buffer always is), so a refused piece is halved
// until a single byte is refused too: then the pipe is full.
size_t WritePipe(HANDLE pipe, const char* data, size_t size) {
    size_t written = 0;
    DWORD piece = static_cast<DWORD>(std::min<size_t>(size, kLargestPipeWrite));
    while (written < size) {
        piece = static_cast<DWORD>(std::min<size_t>(piece, size - written));
        DWORD n = 0;
        if (!::WriteFile(pipe, data + written, piece, &n, nullptr)) return written;
        written += n;
        if (n > 0) continue;
        if (piece == 1) {
            ::SetLastError(kPipeFull);
            return written;
        }
        piece /= 2;
    }
    return written;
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
    const HANDLE handle = HandleOf(file);
    if (itemSize > 0 && IsPipe(handle)) {
        // Past the C runtime (binary streams only): what it holds goes first.
        if (std::fflush(file) != 0) return 0;
        return WritePipe(handle, static_cast<const char*>(data), itemSize * items) / itemSize;
    }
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

// Pipes only (named or anonymous): their end of ours is switched to
// non-blocking mode; writes to other devices (a console) still block.
bool FileIo::SetNonBlocking(std::FILE* file) {
    const HANDLE handle = HandleOf(file);
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    return IsPipe(handle) && ::SetNamedPipeHandleState(handle, &mode, nullptr, nullptr) != 0;
}

// A pipe tells no writer when it has room: the caller tries again after a
// short sleep, until its own time is up.
bool FileIo::WaitWritable(std::FILE* file, int milliseconds) {
    if (milliseconds <= 0 || !IsPipe(HandleOf(file))) return false;
    ::Sleep(static_cast<DWORD>(std::min(milliseconds, 10)));
    return true;
}

bool FileIo::WouldBlock(int error) { return static_cast<DWORD>(error) == kPipeFull; }

FileIo& FileIo::System() {
    static FileIo io;
    return io;
}

}  // namespace platform
