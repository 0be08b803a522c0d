// Large-file offsets on 32-bit targets too.
#define _FILE_OFFSET_BITS 64

#include "AviOutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace platform::avi {

static_assert(sizeof(off_t) == 8, "AVI files grow past 4 GiB");

AviOutputFile::~AviOutputFile() { Close(); }

bool AviOutputFile::Create(const char* path)
{
    Close();
    m_buffer.reset(new (std::nothrow) uint8_t[kBufferSize]);
    if (!m_buffer) {
        m_lastError = ENOMEM;
        return false;
    }
    m_fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        m_lastError = errno;
        m_buffer.reset();
        return false;
    }
    m_buffered = 0;
    m_diskEnd = 0;
    return true;
}

void AviOutputFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_buffer.reset();
    m_buffered = 0;
}

bool AviOutputFile::Append(const void* data, size_t length)
{
    if (m_fd < 0)
        return false;
    if (length <= kBufferSize - m_buffered) {
        std::memcpy(m_buffer.get() + m_buffered, data, length);
        m_buffered += length;
        return true;
    }
    if (!Flush())
        return false;
    if (length <= kBufferSize) {
        std::memcpy(m_buffer.get(), data, length);
        m_buffered = length;
        return true;
    }
    // Larger than the buffer: straight to the file, without a copy.
    if (!WriteFully(m_diskEnd, static_cast<const uint8_t*>(data), length))
        return false;
    m_diskEnd += length;
    return true;
}

bool AviOutputFile::AppendZeros(size_t length)
{
    static const uint8_t kZeros[16] = {};
    while (length > 0) {
        const size_t piece = std::min(length, sizeof kZeros);
        if (!Append(kZeros, piece))
            return false;
        length -= piece;
    }
    return true;
}

void AviOutputFile::Rewind(uint64_t end)
{
    if (end >= m_diskEnd) {
        m_buffered = size_t(std::min<uint64_t>(end - m_diskEnd, m_buffered));
    } else {
        m_diskEnd = end;
        m_buffered = 0;
    }
}

bool AviOutputFile::Flush()
{
    if (m_fd < 0)
        return false;
    size_t written = 0;
    while (written < m_buffered) {
        const ssize_t n = ::pwrite(m_fd, m_buffer.get() + written, m_buffered - written,
                                   off_t(m_diskEnd + written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_lastError = n < 0 ? errno : ENOSPC;
            break;
        }
        written += size_t(n);
    }
    m_diskEnd += written;
    m_buffered -= written;
    if (m_buffered > 0)
        std::memmove(m_buffer.get(), m_buffer.get() + written, m_buffered);
    return m_buffered == 0;
}

bool AviOutputFile::WriteAt(uint64_t offset, const void* data, size_t length)
{
    if (m_fd < 0 || offset + length > m_diskEnd)
        return false;
    return WriteFully(offset, static_cast<const uint8_t*>(data), length);
}

bool AviOutputFile::TruncateAtEnd()
{
    if (!Flush())
        return false;
    if (::ftruncate(m_fd, off_t(m_diskEnd)) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

bool AviOutputFile::WriteFully(uint64_t offset, const uint8_t* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::pwrite(m_fd, data, length, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_lastError = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        offset += uint64_t(n);
        length -= size_t(n);
    }
    return true;
}

}  // namespace platform::avi
