// Buffered file output through the C library's streams (on Windows on files
// opened with CreateFileW, see WindowsPaths.h). Virtual so that tests can
// inject write failures (a full disk) where the platform would report them.
#pragma once

#include <cstddef>
#include <cstdio>

namespace platform {

class FileIo {
public:
    FileIo() = default;
    FileIo(const FileIo&) = delete;
    FileIo& operator=(const FileIo&) = delete;
    virtual ~FileIo() = default;

    // fopen: null on failure. A relative name is taken against the current
    // directory as the client set it, also during the parser module's load
    // (CurrentDirectoryLock.h).
    virtual std::FILE* Open(const char* name, const char* mode);
    // setvbuf with a buffer of the caller's, fully buffered, or unbuffered
    // when `buffer` is null; before the stream's first write. 0, or nonzero
    // on failure (the stream keeps its own buffer).
    virtual int SetBuffer(std::FILE* file, char* buffer, size_t size);
    // fwrite: the number of items stored (on Windows, for an unbuffered
    // stream, also those of a call the disk cut short).
    virtual size_t Write(const void* data, size_t itemSize, size_t items, std::FILE* file);
    // fflush: 0, or EOF on failure.
    virtual int Flush(std::FILE* file);
    // fclose: 0, or EOF on failure; the stream is released either way.
    virtual int Close(std::FILE* file);
    // The system's error code of the latest failed call (errno, GetLastError()
    // on Windows).
    virtual int LastError();

    static bool IsDiskFull(int error);

    // Writes to a pipe or a terminal return what they could write instead of
    // blocking (a regular file is not affected). False where the platform
    // does not do so (Windows: only pipes do; a console's writes block).
    virtual bool SetNonBlocking(std::FILE* file);
    // Waits up to `milliseconds` for the output to take more bytes; false
    // when it does not (true also when a signal cut the wait short).
    virtual bool WaitWritable(std::FILE* file, int milliseconds);
    // The error of a write that would have blocked.
    static bool WouldBlock(int error);

    // The C library's own streams.
    static FileIo& System();
};

}  // namespace platform
