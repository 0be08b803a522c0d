#include "platform/RelativeOpen.h"

#include "platform/CurrentDirectoryLock.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

#ifdef O_PATH
constexpr int kDirectoryReference = O_PATH | O_DIRECTORY | O_CLOEXEC;  // needs no permission on the folder
#else
constexpr int kDirectoryReference = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool IsAbsolute(const char* name) { return name[0] == '/'; }

// close() without losing the errno of the call before it.
void CloseKeepingError(int descriptor) {
    const int error = errno;
    ::close(descriptor);
    errno = error;
}

// The open(2) flags of a C stream mode, as fopen sets them: "r", "w" or "a",
// then any of '+' (read and write), 'x' (exclusive), 'e' (close on exec) and
// 'b' (no effect). False for a mode fopen refuses.
bool FlagsOfMode(const char* mode, int& flags) {
    switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return false;
    }
    for (const char* option = mode + 1; *option != '\0'; ++option) {
        if (*option == '+') flags = (flags & ~O_ACCMODE) | O_RDWR;
        if (*option == 'x') flags |= O_EXCL;
        if (*option == 'e') flags |= O_CLOEXEC;
    }
    return true;
}

}  // namespace

int OpenFileDescriptor(const char* name, int flags, mode_t mode) {
    if (IsAbsolute(name)) return ::open(name, flags, mode);
    int directory = -1;
    {
        CurrentDirectoryLock held;
        directory = ::open(".", kDirectoryReference);
    }
    if (directory < 0) return -1;
    const int file = ::openat(directory, name, flags, mode);
    CloseKeepingError(directory);
    return file;
}

std::FILE* OpenFileStream(const char* name, const char* mode) {
    if (IsAbsolute(name)) return std::fopen(name, mode);
    int flags = 0;
    if (!FlagsOfMode(mode, flags)) {
        errno = EINVAL;
        return nullptr;
    }
    const int file = OpenFileDescriptor(name, flags, 0666);
    if (file < 0) return nullptr;
    std::FILE* stream = ::fdopen(file, mode);
    if (stream == nullptr) CloseKeepingError(file);
    return stream;
}

}  // namespace platform
