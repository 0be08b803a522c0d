// Large-file offsets on 32-bit targets too.
#define _FILE_OFFSET_BITS 64

#include "OutputFileCalls.h"

#include "platform/RelativeOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::avi::file_calls {

static_assert(sizeof(off_t) == 8, "AVI files grow past 4 GiB");

// Opened without waiting: a named pipe without a reader would hold the open
// until one comes (ENXIO instead), and an AVI file cannot go into a pipe
// anyway. Writes block as usual. A relative name resolves against the
// client's current directory, also while the parser module is being loaded.
intptr_t Create(const char* path, int& error)
{
    const int fd = platform::OpenFileDescriptor(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        error = errno;
        return kNoFile;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

void Close(intptr_t file) { ::close(int(file)); }

bool IsSeekable(intptr_t file, int& error)
{
    if (::lseek(int(file), 0, SEEK_CUR) >= 0)
        return true;
    error = errno;
    return false;
}

size_t WriteAt(intptr_t file, uint64_t offset, const uint8_t* data, size_t length, int& error)
{
    for (;;) {
        const ssize_t n = ::pwrite(int(file), data, length, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : ENOSPC;
        return n < 0 ? 0 : size_t(n);
    }
}

bool Truncate(intptr_t file, uint64_t length, int& error)
{
    if (::ftruncate(int(file), off_t(length)) == 0)
        return true;
    error = errno;
    return false;
}

}  // namespace platform::avi::file_calls
