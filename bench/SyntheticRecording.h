// Recordings in the device stream format, made up for the benchmarks: per
// second of recording one I frame, frameRate - 1 P frames and one A-law
// audio frame after every picture, with the picture sizes of a constant
// video bit rate. Payloads are pseudo-random bytes; the stream parser finds
// frames by their lengths, so their content does not matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

struct RecordingShape {
    uint32_t videoBitsPerSecond = 2'000'000;
    uint32_t frameRate = 25;
    uint32_t width = 704;
    uint32_t height = 576;
    // An I frame is this many times the mean P frame.
    uint32_t iFrameWeight = 4;
    // A-law bytes after each picture (40 ms at 8 kHz for 25 frames per second).
    uint32_t audioBytesPerPicture = 320;
};

struct Recording {
    std::vector<uint8_t> bytes;
    uint64_t iFrames = 0;
    uint64_t pFrames = 0;
    uint64_t audioFrames = 0;

    uint64_t Frames() const { return iFrames + pFrames + audioFrames; }
};

// `seconds` whole seconds of recording; the same seed gives the same bytes.
Recording MakeRecording(const RecordingShape& shape, uint32_t seconds, uint32_t seed = 1);

// Number of chunks of `chunk` bytes that `size` bytes make (the last may be
// shorter).
inline uint64_t ChunkCount(size_t size, size_t chunk) { return (size + chunk - 1) / chunk; }

}  // namespace bench
