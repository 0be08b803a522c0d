// The plain stream file writer: stores each frame unchanged as its header
// block followed by its payload, through a buffered C stream that is flushed
// on every 40th write and after every frame of 16 KiB or more. The stream's
// buffer is the writer's own, 64 KiB: frames of a few KB cost no system call
// of their own, and a large frame still reaches the file at once, so a full
// disk shows on it at once.
#pragma once

#include "writers/CDecodeConvert.h"

#include <QMutex>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace platform {
class FileIo;
}

class CFileNoConvert : public CDecodeConvert {
public:
    CFileNoConvert();
    explicit CFileNoConvert(platform::FileIo& io);  // tests inject failures here
    ~CFileNoConvert() override;

    // "wb+": created or truncated; -1 when it cannot be opened (the state
    // stays). A file still open is closed first. `parseInput` is ignored.
    int32_t Open(const char* fileName, bool parseInput) override;
    int32_t Close() override;
    // Width, height and frame rate are ignored. -1 (nothing written, not
    // counted) when the writer is not open or the frame is unusable (null,
    // negative header length, missing bytes).
    int32_t WriteFrame(const uint8_t* header, int32_t headerLength, int32_t width, int32_t height,
                       int32_t frameRate, const ParserFrame* frame) override;
    int32_t WriteRawData(const uint8_t* data, int32_t length, int32_t* taken) override;

private:
    enum State : int32_t { kNotOpened = 0, kOpen = 1, kClosed = 2 };
    static constexpr uint32_t kFlushInterval = 40;
    static constexpr size_t kStreamBufferSize = 64 * 1024;
    static constexpr size_t kWriteThroughSize = 16 * 1024;

    bool IsWritable() const { return m_state == kOpen && m_file != nullptr; }
    bool WriteItemFoundDiskFull(const void* data, size_t size);
    bool CountWriteFoundDiskFull();
    bool FlushFoundDiskFull();
    void CloseFile();

    platform::FileIo& m_io;
    // Serialises the operations: a write running while Close runs on another
    // thread is wholly done before the close, or finds the writer closed.
    QMutex m_lock;
    std::FILE* m_file = nullptr;
    int32_t m_state = kNotOpened;
    uint32_t m_writeCount = 0;  // writes that passed the state check; never reset
    // The open stream's buffer: made once, outlives every stream (closed first).
    std::unique_ptr<char[]> m_streamBuffer;
};
