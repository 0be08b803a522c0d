// The plain stream file writer: stores each frame unchanged as its header
// block followed by its payload. Frames gather in a buffer of the writer's
// own (64 KiB, larger only for a larger frame) that goes to the file on every
// 40th write and after every frame of 16 KiB or more; the C stream under it
// is unbuffered, so each of those is one system call and frames of a few KB
// cost none of their own.
//
// A frame goes into the buffer whole or not at all, and the buffer goes to
// the file in order: bytes the output refuses (a full disk, a quota, the
// file-size limit, a pipe whose reader has gone) stay buffered and are
// written first by the next write, so the file holds whole frames with at
// most a partly written one at its end, never a gap. While the output
// refuses bytes, every write is answered -2: the frame that met the failure
// and each later frame that finds the buffer still unwritten (those are not
// taken). Close writes what is buffered and answers -2 when some of it could
// not be written.
//
// Outputs that can block (pipes, terminals; on Windows pipes only) are
// written without blocking: a write waits for the output at most
// kStalledOutputMs in all, and once a wait has run out the writer waits no
// more until the output takes a whole write again. So a stop waits at most that long for a write on a delivery
// thread, and as long again for its own final write.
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
    static constexpr int kStalledOutputMs = 10000;

    CFileNoConvert();
    explicit CFileNoConvert(platform::FileIo& io);  // tests inject failures here
    ~CFileNoConvert() override;

    // "wb": created or truncated, for writing only (a pipe or a device works
    // too); -1 when it cannot be opened (the state stays). A file still open
    // is closed first. `parseInput` is ignored.
    int32_t Open(const char* fileName, bool parseInput) override;
    // 0, or -2 when buffered bytes could not be written (they are lost).
    int32_t Close() override;
    // Width, height and frame rate are ignored. -1 (nothing written, not
    // counted) when the writer is not open or the frame is unusable (null,
    // negative header length, missing bytes).
    int32_t WriteFrame(const uint8_t* header, int32_t headerLength, int32_t width, int32_t height,
                       int32_t frameRate, const ParserFrame* frame) override;
    // The bytes as one unit, like a frame: `taken` is 0 with -2 when they were
    // refused, else the length (also with -2 when they are buffered but the
    // write that followed failed).
    int32_t WriteRawData(const uint8_t* data, int32_t length, int32_t* taken) override;

private:
    enum State : int32_t { kNotOpened = 0, kOpen = 1, kClosed = 2 };
    static constexpr uint32_t kFlushInterval = 40;
    static constexpr size_t kBufferSize = 64 * 1024;
    static constexpr size_t kWriteThroughSize = 16 * 1024;

    bool IsWritable() const { return m_state == kOpen && m_file != nullptr; }
    // Stores one unit of up to two pieces; kWriteTaken, kWriteDiskFull
    // (not taken) or kBufferedNotWritten.
    int32_t Store(const void* first, size_t firstSize, const void* second, size_t secondSize);
    bool MakeRoom(size_t bytes);
    bool Flush();
    size_t WriteOut(const uint8_t* data, size_t size);
    void CloseFile();

    static constexpr int32_t kBufferedNotWritten = 1;

    platform::FileIo& m_io;
    // Serialises the operations: a write running while Close runs on another
    // thread is wholly done before the close, or finds the writer closed.
    QMutex m_lock;
    std::FILE* m_file = nullptr;
    int32_t m_state = kNotOpened;
    uint32_t m_writeCount = 0;  // writes that passed the state check; never reset
    std::unique_ptr<uint8_t[]> m_buffer;  // made once; grows only for a frame larger than it
    size_t m_capacity = 0;
    size_t m_buffered = 0;        // bytes in m_buffer, in file order, not yet written
    bool m_refused = false;       // the latest write to the file left bytes unwritten
    bool m_outputStalled = false; // a wait for the output ran out; none until it takes a whole write
};
