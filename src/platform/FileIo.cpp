#include "platform/FileIo.h"

#include "platform/RelativeOpen.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>

namespace platform {

// A relative name resolves against the client's current directory, also
// while the parser module is being loaded (RelativeOpen.h).
std::FILE* FileIo::Open(const char* name, const char* mode) { return OpenFileStream(name, mode); }

int FileIo::SetBuffer(std::FILE* file, char* buffer, size_t size) {
    return std::setvbuf(file, buffer, buffer != nullptr ? _IOFBF : _IONBF, size);
}

size_t FileIo::Write(const void* data, size_t itemSize, size_t items, std::FILE* file) {
    return std::fwrite(data, itemSize, items, file);
}

int FileIo::Flush(std::FILE* file) { return std::fflush(file); }

int FileIo::Close(std::FILE* file) { return std::fclose(file); }

int FileIo::LastError() { return errno; }

// The file cannot grow: the file system is full, the user's quota is used
// up, or the file has reached the largest size allowed to it (the process's
// file-size limit or the file system's).
bool FileIo::IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

bool FileIo::SetNonBlocking(std::FILE* file) {
    const int descriptor = ::fileno(file);
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool FileIo::WaitWritable(std::FILE* file, int milliseconds) {
    pollfd output{::fileno(file), POLLOUT, 0};
    const int ready = ::poll(&output, 1, milliseconds);
    // Interrupted by a signal: the caller tries the write again and waits for
    // the time it has left.
    return ready > 0 || (ready < 0 && errno == EINTR);
}

bool FileIo::WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

FileIo& FileIo::System() {
    static FileIo io;
    return io;
}

}  // namespace platform
