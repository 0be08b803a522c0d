/*
 * Gathers appended bytes in one 1 MiB buffer and writes them at explicit offsets, so patching
 * earlier bytes does not disturb where the next append goes. Buffered bytes belong directly after
 * m_diskEnd; Flush moves them across that border, and WriteAt reaches only what lies before it.
 * Create has to succeed before writes are accepted, and a caller that wants the tail kept flushes
 * before Close.
 */
#include "AviOutputFile.h"

#include "OutputFileCalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace platform::avi {

AviOutputFile::~AviOutputFile() { Close(); }

bool AviOutputFile::Create(const char* path)
{
    Close();
    // Allocated before the file is opened, so running out of memory leaves an existing file at
    // this path untouched.
    m_buffer.reset(new (std::nothrow) uint8_t[kBufferSize]);
    if (!m_buffer) {
        m_lastError = ENOMEM;
        return false;
    }
    m_fd = file_calls::Create(path, m_lastError);
    // The headers are rewritten in place as the file grows: a pipe or a
    // terminal cannot take an AVI file.
    if (m_fd != file_calls::kNoFile && !file_calls::IsSeekable(m_fd, m_lastError)) {
        file_calls::Close(m_fd);
        m_fd = file_calls::kNoFile;
    }
    if (m_fd == file_calls::kNoFile) {
        m_buffer.reset();
        return false;
    }
    m_buffered = 0;
    m_diskEnd = 0;
    return true;
}

void AviOutputFile::Close()
{
    if (m_fd != file_calls::kNoFile)
        file_calls::Close(m_fd);
    m_fd = file_calls::kNoFile;
    m_buffer.reset();
    m_buffered = 0;
}

bool AviOutputFile::Append(const void* data, size_t length)
{
    if (m_fd == file_calls::kNoFile)
        return false;
    // m_buffered never exceeds kBufferSize, so the subtraction cannot wrap. With 1,048,000 bytes
    // buffered, 576 more still fit and 577 force a flush.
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
    // Moved only after the whole block is written: a partial write leaves End() unchanged, and the
    // next append goes over the stray bytes.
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
    // With 1000 bytes on disk and 200 buffered, Rewind(1050) keeps 50 buffered, while Rewind(900)
    // empties the buffer and sets the disk end to 900. The file itself keeps its size until
    // TruncateAtEnd.
    if (end >= m_diskEnd) {
        m_buffered = size_t(std::min<uint64_t>(end - m_diskEnd, m_buffered));
    } else {
        m_diskEnd = end;
        m_buffered = 0;
    }
}

bool AviOutputFile::Flush()
{
    if (m_fd == file_calls::kNoFile)
        return false;
    size_t written = 0;
    while (written < m_buffered) {
        const size_t n = file_calls::WriteAt(m_fd, m_diskEnd + written, m_buffer.get() + written,
                                             m_buffered - written, m_lastError);
        if (n == 0)
            break;
        written += n;
    }
    // Progress counts even when the loop stopped early: if 300 of 1000 bytes went out, the disk
    // end grows by 300 and the other 700 move to the buffer's front, so End() stays the same.
    m_diskEnd += written;
    m_buffered -= written;
    if (m_buffered > 0)
        std::memmove(m_buffer.get(), m_buffer.get() + written, m_buffered);
    return m_buffered == 0;
}

bool AviOutputFile::WriteAt(uint64_t offset, const void* data, size_t length)
{
    if (m_fd == file_calls::kNoFile || offset + length > m_diskEnd)
        return false;
    return WriteFully(offset, static_cast<const uint8_t*>(data), length);
}

bool AviOutputFile::TruncateAtEnd()
{
    if (!Flush())
        return false;
    return file_calls::Truncate(m_fd, m_diskEnd, m_lastError);
}

bool AviOutputFile::WriteFully(uint64_t offset, const uint8_t* data, size_t length)
{
    while (length > 0) {
        const size_t n = file_calls::WriteAt(m_fd, offset, data, length, m_lastError);
        if (n == 0)
            return false;
        data += n;
        offset += n;
        length -= n;
    }
    return true;
}

}  // namespace platform::avi
