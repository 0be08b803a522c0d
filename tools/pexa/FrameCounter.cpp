/*
 * Sorts the adapter's callback data into headers and payloads, counts frames and bytes, and writes
 * both parts to the output file in the order they arrive. OnData passes each block to Take, which
 * remembers the kind of a header until the next block, its payload, is counted. The public methods
 * and Take hold the lock, while TakeHeader, TakePayload and Store rely on their caller holding it.
 * CloseOutput and Snapshot can therefore run while data is still arriving.
 */
#include "FrameCounter.h"

#include <cerrno>

namespace {

// Byte 3 of the header block the adapter hands over.
constexpr uint8_t kKeyFrameCode = 0xFD;
constexpr uint8_t kVideoFrameCode = 0xFC;
constexpr uint8_t kAudioFrameCode = 0xF0;
constexpr uint32_t kKeyFrameHeader = 16;
constexpr uint32_t kShortHeader = 8;

// Low byte first: the bytes 0x80 0x07 give 0x0780, which is 1920.
int ReadU16(const uint8_t* bytes) { return bytes[0] | (bytes[1] << 8); }

}  // namespace

FrameCounter::~FrameCounter() { CloseOutput(); }

bool FrameCounter::CloseOutput() {
    std::lock_guard<std::mutex> guard(m_lock);
    // A repeated call, such as the destructor's after an explicit close, closes nothing and
    // repeats the earlier result.
    if (m_output == nullptr) return !m_counts.writeFailed;
    errno = 0;
    // fclose writes out what is still buffered, so a full disk may show only here. An earlier
    // write error keeps its number.
    if (std::fclose(m_output) != 0 && !m_counts.writeFailed) {
        m_counts.writeFailed = true;
        m_counts.writeError = errno;
    }
    m_output = nullptr;
    return !m_counts.writeFailed;
}

void FrameCounter::OnData(int32_t, int32_t, const uint8_t* data, uint32_t length, void* user) {
    try {
        // `user` must be the FrameCounter given when the stream was started. No exception may
        // travel back into the library that made the call.
        static_cast<FrameCounter*>(user)->Take(data, length);
    } catch (...) {
    }
}

FrameCounter::Counts FrameCounter::Snapshot() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_counts;
}

void FrameCounter::Take(const uint8_t* data, uint32_t length) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Set before the null check, so a call without data still counts as a sign of life.
    m_counts.lastData = std::chrono::steady_clock::now();
    if (data == nullptr) return;
    // Only looked for when no header is pending; otherwise an 8-byte payload whose byte 3 happens
    // to be 0xFC would pass for a header.
    if (m_pending == Kind::kNone) {
        Kind kind = Kind::kNone;
        // The length is tested first, so byte 3 is read only from a block long enough to have it.
        if (length == kKeyFrameHeader && data[3] == kKeyFrameCode) kind = Kind::kKeyFrame;
        if (length == kShortHeader && data[3] == kVideoFrameCode) kind = Kind::kVideoFrame;
        if (length == kShortHeader && data[3] == kAudioFrameCode) kind = Kind::kAudioFrame;
        if (kind != Kind::kNone) {
            TakeHeader(kind, data, length);
            return;
        }
    }
    TakePayload(data, length);
}

void FrameCounter::TakeHeader(Kind kind, const uint8_t* data, uint32_t length) {
    m_pending = kind;
    if (kind == Kind::kKeyFrame) {
        m_counts.frameRate = data[7];
        m_counts.width = ReadU16(data + 8);
        m_counts.height = ReadU16(data + 10);
    }
    Store(data, length);
}

void FrameCounter::TakePayload(const uint8_t* data, uint32_t length) {
    switch (m_pending) {
    case Kind::kKeyFrame:
        ++m_counts.keyFrames;
        [[fallthrough]];
    case Kind::kVideoFrame:
        ++m_counts.videoFrames;
        m_counts.videoBytes += length;
        break;
    case Kind::kAudioFrame:
        ++m_counts.audioFrames;
        m_counts.audioBytes += length;
        break;
    case Kind::kNone:
        return;  // a payload without its header: nothing to count it as
    }
    m_pending = Kind::kNone;
    Store(data, length);
}

void FrameCounter::Store(const uint8_t* data, uint32_t length) {
    // After the first failure nothing more is written, so writeError keeps the number of that
    // failure.
    if (m_output == nullptr || m_counts.writeFailed || length == 0) return;
    errno = 0;
    if (std::fwrite(data, 1, length, m_output) != length) {
        m_counts.writeFailed = true;
        m_counts.writeError = errno;
    }
}
