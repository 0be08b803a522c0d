#include "platform/FileIo.h"

#include <cerrno>

namespace platform {

std::FILE* FileIo::Open(const char* name, const char* mode) { return std::fopen(name, mode); }

int FileIo::SetBuffer(std::FILE* file, char* buffer, size_t size) {
    return std::setvbuf(file, buffer, _IOFBF, size);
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

FileIo& FileIo::System() {
    static FileIo io;
    return io;
}

}  // namespace platform
