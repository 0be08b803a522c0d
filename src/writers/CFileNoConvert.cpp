#include "writers/CFileNoConvert.h"

#include "platform/FileIo.h"

#include <QMutexLocker>

#include <chrono>
#include <cstring>
#include <new>

CFileNoConvert::CFileNoConvert() : CFileNoConvert(platform::FileIo::System()) {}

CFileNoConvert::CFileNoConvert(platform::FileIo& io) : m_io(io) {}

CFileNoConvert::~CFileNoConvert() {
    QMutexLocker lock(&m_lock);
    m_state = kClosed;
    Flush();
    CloseFile();
}

int32_t CFileNoConvert::Open(const char* fileName, bool /*parseInput*/) {
    QMutexLocker lock(&m_lock);
    if (fileName == nullptr) return -1;
    // Close first: reopening the same name must not let the old file's
    // buffered bytes land in the new one.
    Flush();
    CloseFile();
    if (!m_buffer) {
        m_buffer.reset(new (std::nothrow) uint8_t[kBufferSize]);
        if (!m_buffer) return -1;
        m_capacity = kBufferSize;
    }
    std::FILE* file = m_io.Open(fileName, "wb");
    if (file == nullptr) return -1;
    // The writer's buffer is the only one: each write of it is one system call.
    m_io.SetBuffer(file, nullptr, 0);
    // A pipe or a terminal must not block a write without bound; a regular
    // file is not affected.
    m_io.SetNonBlocking(file);
    m_file = file;
    m_state = kOpen;
    return 0;
}

int32_t CFileNoConvert::Close() {
    QMutexLocker lock(&m_lock);
    m_state = kClosed;
    const bool lost = !Flush();
    CloseFile();
    return lost ? kWriteDiskFull : kWriteTaken;
}

int32_t CFileNoConvert::WriteFrame(const uint8_t* header, int32_t headerLength, int32_t /*width*/,
                                   int32_t /*height*/, int32_t /*frameRate*/,
                                   const ParserFrame* frame) {
    QMutexLocker lock(&m_lock);
    if (!IsWritable()) return kWriteNotOpen;
    if (frame == nullptr || headerLength < 0 || (header == nullptr && headerLength > 0) ||
        (frame->payload == nullptr && frame->payloadLength > 0))
        return kWriteNotOpen;
    const int32_t stored = Store(header, static_cast<size_t>(headerLength), frame->payload, frame->payloadLength);
    return stored == kWriteTaken ? kWriteTaken : kWriteDiskFull;
}

int32_t CFileNoConvert::WriteRawData(const uint8_t* data, int32_t length, int32_t* taken) {
    QMutexLocker lock(&m_lock);
    if (!IsWritable()) return kWriteNotOpen;
    if (length < 0 || (data == nullptr && length > 0)) return kWriteNotOpen;
    const int32_t stored = Store(data, static_cast<size_t>(length), nullptr, 0);
    if (taken != nullptr) *taken = stored == kWriteDiskFull ? 0 : length;
    return stored == kWriteTaken ? kWriteTaken : kWriteDiskFull;
}

// Counts the write, puts the unit into the buffer whole (or refuses it) and
// writes the buffer on every 40th write and after a large unit.
int32_t CFileNoConvert::Store(const void* first, size_t firstSize, const void* second, size_t secondSize) {
    ++m_writeCount;
    const size_t size = firstSize + secondSize;
    if (!MakeRoom(size)) return kWriteDiskFull;
    if (firstSize > 0) std::memcpy(m_buffer.get() + m_buffered, first, firstSize);
    if (secondSize > 0) std::memcpy(m_buffer.get() + m_buffered + firstSize, second, secondSize);
    m_buffered += size;
    const bool due = size >= kWriteThroughSize || m_writeCount % kFlushInterval == 0;
    if (due && !Flush()) return kBufferedNotWritten;
    return kWriteTaken;
}

// Room for `bytes` after what is buffered: false while bytes the output
// refused before are still unwritten, or when the room cannot be made.
bool CFileNoConvert::MakeRoom(size_t bytes) {
    if (m_refused && !Flush()) return false;
    if (bytes <= m_capacity - m_buffered) return true;
    if (!Flush()) return false;
    if (bytes <= m_capacity) return true;
    // A frame larger than any before: the buffer grows to it once.
    std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[bytes]);
    if (!larger) return false;
    m_buffer = std::move(larger);
    m_capacity = bytes;
    return true;
}

// Writes the buffered bytes; those the output does not take stay buffered,
// in order, for the next try. True when none is left.
bool CFileNoConvert::Flush() {
    if (m_buffered == 0 || m_file == nullptr) return m_buffered == 0;
    const size_t written = WriteOut(m_buffer.get(), m_buffered);
    m_buffered -= written;
    if (m_buffered > 0 && written > 0) std::memmove(m_buffer.get(), m_buffer.get() + written, m_buffered);
    m_refused = m_buffered > 0;
    return !m_refused;
}

// Writes as much as the output takes. An output that would block is waited
// for, kStalledOutputMs at most in all; once such a wait has run out the
// writer waits no more until the output takes a whole write again. Returns
// the bytes written.
size_t CFileNoConvert::WriteOut(const uint8_t* data, size_t size) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStalledOutputMs);
    size_t written = 0;
    while (written < size) {
        const size_t n = m_io.Write(data + written, 1, size - written, m_file);
        written += n;
        if (n > 0) continue;
        if (!platform::FileIo::WouldBlock(m_io.LastError()) || m_outputStalled) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !m_io.WaitWritable(m_file, static_cast<int>(left))) {
            m_outputStalled = true;
            break;
        }
    }
    if (written == size) m_outputStalled = false;
    return written;
}

void CFileNoConvert::CloseFile() {
    m_buffered = 0;
    m_refused = false;
    m_outputStalled = false;
    if (m_file == nullptr) return;
    m_io.Close(m_file);
    m_file = nullptr;
}
