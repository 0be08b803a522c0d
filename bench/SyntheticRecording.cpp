/*
 * Builds a recording in memory: frame sizes are derived from the bit rate, then frames are
 * appended second by second, their payloads cut at random offsets from one shared pool. A single
 * seeded generator feeds the pool, the offsets and the P frame sizes in turn, so changing the
 * order of the draws changes the bytes.
 */
#include "SyntheticRecording.h"

#include <StreamFormat.h>

#include <algorithm>
#include <random>

namespace bench {

namespace {

// A pool of random bytes that payloads are cut from; big enough that
// neighbouring frames do not repeat each other.
std::vector<uint8_t> RandomPool(std::mt19937& random, size_t size) {
    std::vector<uint8_t> pool(size);
    // Copies whole words only; if size is no multiple of 4, the last one to three bytes stay zero.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t word = random();
        std::copy_n(reinterpret_cast<const uint8_t*>(&word), 4, pool.begin() + static_cast<long>(i));
    }
    return pool;
}

}  // namespace

Recording MakeRecording(const RecordingShape& shape, uint32_t seconds, uint32_t seed) {
    std::mt19937 random(seed);
    const size_t bytesPerSecond = shape.videoBitsPerSecond / 8;
    const size_t meanP = bytesPerSecond / (shape.frameRate - 1 + shape.iFrameWeight);
    const size_t iSize = meanP * shape.iFrameWeight;
    const std::vector<uint8_t> pool = RandomPool(random, 4 * iSize + 65536);
    std::uniform_int_distribution<size_t> jitter(meanP * 3 / 4, meanP * 5 / 4);
    // Offsets stop short of the end by iSize, so P and audio payloads must not be longer than
    // that.
    std::uniform_int_distribution<size_t> at(0, pool.size() - iSize - 1);

    Recording out;
    out.bytes.reserve(static_cast<size_t>(seconds) *
                      (bytesPerSecond + shape.frameRate * (shape.audioBytesPerPicture + 32)));
    streamformat::VideoFacts video;
    video.frameRate = shape.frameRate;
    video.width = shape.width;
    video.height = shape.height;
    const streamformat::AudioFacts audio;
    for (uint32_t second = 0; second < seconds; ++second) {
        for (uint32_t picture = 0; picture < shape.frameRate; ++picture) {
            const uint8_t* payload = pool.data() + at(random);
            if (picture == 0) {
                video.timeStamp = second * 1000;
                streamformat::AppendIFrame(out.bytes, video, payload, iSize);
                ++out.iFrames;
            } else {
                streamformat::AppendPFrame(out.bytes, payload, jitter(random));
                ++out.pFrames;
            }
            streamformat::AppendAudioFrame(out.bytes, audio, pool.data() + at(random), shape.audioBytesPerPicture);
            ++out.audioFrames;
        }
    }
    return out;
}

}  // namespace bench
