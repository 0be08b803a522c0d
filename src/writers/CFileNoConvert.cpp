#include "writers/CFileNoConvert.h"

#include "platform/FileIo.h"

#include <QMutexLocker>

CFileNoConvert::CFileNoConvert() : CFileNoConvert(platform::FileIo::System()) {}

CFileNoConvert::CFileNoConvert(platform::FileIo& io) : m_io(io) {}

CFileNoConvert::~CFileNoConvert() {
    QMutexLocker lock(&m_lock);
    m_state = kClosed;
    CloseFile();
}

int32_t CFileNoConvert::Open(const char* fileName, bool /*parseInput*/) {
    QMutexLocker lock(&m_lock);
    if (fileName == nullptr) return -1;
    // Close first: reopening the same name must not let the old stream's
    // buffered bytes land in the new file.
    CloseFile();
    std::FILE* file = m_io.Open(fileName, "wb+");
    if (file == nullptr) return -1;
    if (!m_streamBuffer) m_streamBuffer = std::make_unique<char[]>(kStreamBufferSize);
    m_io.SetBuffer(file, m_streamBuffer.get(), kStreamBufferSize);
    m_file = file;
    m_state = kOpen;
    return 0;
}

int32_t CFileNoConvert::Close() {
    QMutexLocker lock(&m_lock);
    m_state = kClosed;
    CloseFile();
    return 0;
}

int32_t CFileNoConvert::WriteFrame(const uint8_t* header, int32_t headerLength, int32_t /*width*/,
                                   int32_t /*height*/, int32_t /*frameRate*/,
                                   const ParserFrame* frame) {
    QMutexLocker lock(&m_lock);
    if (!IsWritable()) return kWriteNotOpen;
    if (frame == nullptr || headerLength < 0 || (header == nullptr && headerLength > 0) ||
        (frame->payload == nullptr && frame->payloadLength > 0))
        return kWriteNotOpen;
    // Both items are attempted, whatever became of the first.
    bool diskFull = WriteItemFoundDiskFull(header, static_cast<size_t>(headerLength));
    diskFull |= WriteItemFoundDiskFull(frame->payload, frame->payloadLength);
    if (static_cast<size_t>(headerLength) + frame->payloadLength >= kWriteThroughSize) diskFull |= FlushFoundDiskFull();
    diskFull |= CountWriteFoundDiskFull();
    return diskFull ? kWriteDiskFull : kWriteTaken;
}

int32_t CFileNoConvert::WriteRawData(const uint8_t* data, int32_t length, int32_t* taken) {
    QMutexLocker lock(&m_lock);
    if (!IsWritable()) return kWriteNotOpen;
    if (length < 0 || (data == nullptr && length > 0)) return kWriteNotOpen;
    // Bytes as items of one, so a partial write says how much was stored.
    const size_t stored = length > 0 ? m_io.Write(data, 1, static_cast<size_t>(length), m_file) : 0;
    bool diskFull = length > 0 && stored == 0 && platform::FileIo::IsDiskFull(m_io.LastError());
    diskFull |= CountWriteFoundDiskFull();
    if (taken != nullptr) *taken = diskFull ? 0 : static_cast<int32_t>(stored);
    return diskFull ? kWriteDiskFull : kWriteTaken;
}

// Writes one item; true when it was not stored because the disk is full.
// Other write errors are not reported.
bool CFileNoConvert::WriteItemFoundDiskFull(const void* data, size_t size) {
    if (size == 0) return false;
    if (m_io.Write(data, size, 1, m_file) == 1) return false;
    return platform::FileIo::IsDiskFull(m_io.LastError());
}

// Counts a write and flushes on every 40th; true when that flush found the
// disk full (buffered bytes could not be stored).
bool CFileNoConvert::CountWriteFoundDiskFull() {
    ++m_writeCount;
    if (m_writeCount % kFlushInterval != 0) return false;
    return FlushFoundDiskFull();
}

// True when the buffered bytes could not be stored because the disk is full.
bool CFileNoConvert::FlushFoundDiskFull() {
    return m_io.Flush(m_file) != 0 && platform::FileIo::IsDiskFull(m_io.LastError());
}

void CFileNoConvert::CloseFile() {
    if (m_file == nullptr) return;
    m_io.Close(m_file);
    m_file = nullptr;
}
