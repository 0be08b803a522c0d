/*
 * Carries out the file calls with Win32 handles passed around as intptr_t. Writes name their own
 * offset instead of relying on the file pointer, and failures are reported through the error
 * argument as system codes.
 */
#include "OutputFileCalls.h"

#include "platform/WindowsPaths.h"

#include <windows.h>

namespace platform::avi::file_calls {

namespace {

HANDLE ToHandle(intptr_t file) { return reinterpret_cast<HANDLE>(file); }

int LastError() { return static_cast<int>(::GetLastError()); }

}  // namespace

// Under the extended-length name; a reserved name gives ERROR_INVALID_NAME.
intptr_t Create(const char* path, int& error)
{
    const std::wstring name = FileCallPath(path);
    if (name.empty()) {
        error = LastError();
        return kNoFile;
    }
    const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE)
        return reinterpret_cast<intptr_t>(handle);
    error = LastError();
    return kNoFile;
}

void Close(intptr_t file) { ::CloseHandle(ToHandle(file)); }

bool IsSeekable(intptr_t file, int& error)
{
    if (::GetFileType(ToHandle(file)) == FILE_TYPE_DISK)
        return true;
    // GetFileType does not fail for a pipe or console, so there is no system error to fetch and
    // one is supplied here.
    error = ERROR_SEEK_ON_DEVICE;
    return false;
}

size_t WriteAt(intptr_t file, uint64_t offset, const uint8_t* data, size_t length, int& error)
{
    // The handle was opened without FILE_FLAG_OVERLAPPED, so the write is synchronous and this
    // structure only carries the offset: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    OVERLAPPED at{};
    at.Offset = DWORD(offset & 0xFFFFFFFFu);
    at.OffsetHigh = DWORD(offset >> 32);
    // One call writes at most 4 GiB - 1 bytes.
    const DWORD piece = length > 0xFFFFFFFEu ? 0xFFFFFFFEu : DWORD(length);
    DWORD written = 0;
    if (!::WriteFile(ToHandle(file), data, piece, &written, &at)) {
        error = LastError();
        return 0;
    }
    if (written == 0)
        error = ERROR_DISK_FULL;
    return written;
}

bool Truncate(intptr_t file, uint64_t length, int& error)
{
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(length);
    // SetEndOfFile cuts or extends at the file pointer, so the pointer has to be moved first.
    if (::SetFilePointerEx(ToHandle(file), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(ToHandle(file)))
        return true;
    error = LastError();
    return false;
}

}  // namespace platform::avi::file_calls
