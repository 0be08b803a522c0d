// Target of a live view's or playback's data callback. The adapter hands
// every frame in two calls, first its header block (16 bytes for a video I
// frame, 8 for a P frame or an audio frame, byte 3 naming the kind), then its
// payload. Counts frames and bytes and, if asked, stores every frame in a
// plain stream file (header block, then payload, as the adapter's plain
// writer does).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

class FrameCounter {
public:
    struct Counts {
        uint64_t videoFrames = 0;
        uint64_t keyFrames = 0;
        uint64_t audioFrames = 0;
        uint64_t videoBytes = 0;
        uint64_t audioBytes = 0;
        int width = 0;       // from the latest I frame
        int height = 0;
        int frameRate = 0;   // the rate the device announces
        bool writeFailed = false;
        int writeError = 0;  // the system's error number of the failed write, 0 if unknown
        std::chrono::steady_clock::time_point lastData{};  // of the latest call
    };

    // `output`: an open file that receives every frame, or null; the
    // counter owns it.
    explicit FrameCounter(std::FILE* output = nullptr) : m_output(output) {}
    ~FrameCounter();
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    // Closes the output file (once the stream has stopped); false when a
    // write or the close failed.
    bool CloseOutput();

    static void OnData(int32_t stream, int32_t dataType, const uint8_t* data, uint32_t length, void* user);
    Counts Snapshot() const;

private:
    enum class Kind { kNone, kKeyFrame, kVideoFrame, kAudioFrame };

    void Take(const uint8_t* data, uint32_t length);
    void TakeHeader(Kind kind, const uint8_t* data, uint32_t length);
    void TakePayload(const uint8_t* data, uint32_t length);
    void Store(const uint8_t* data, uint32_t length);

    mutable std::mutex m_lock;  // guards the fields below
    Counts m_counts;
    Kind m_pending = Kind::kNone;  // the kind of the header just seen, until its payload
    std::FILE* m_output;  // owned
};
