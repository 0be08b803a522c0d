// Writes frames in the device stream format (StreamReaderModule.h): used by
// the simulated devices, the tests and the benchmarks.
#pragma once

#include <StreamReaderModule.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace streamformat {

// What an I frame header carries.
struct VideoFacts {
    uint32_t frameRate = 25;   // frames per second, 1..255
    uint32_t width = 352;      // pixels, 1..STREAM_FORMAT_MAX_DIMENSION
    uint32_t height = 288;     // pixels, 1..STREAM_FORMAT_MAX_DIMENSION
    uint32_t timeStamp = 0;    // milliseconds
};

// What an audio header carries; the coding is always G.711 A-law.
struct AudioFacts {
    uint32_t sampleRate = 8000;   // 8000, 11025, 16000, 22050, 32000, 44100 or 48000
    uint32_t bitsPerSample = 16;  // of the decoded samples: 8, 16, 24 or 32
};

// Header writers: each fills `header` (room for STREAM_FORMAT_MAX_HEADER_LENGTH
// bytes) and returns the header's length, or 0 when a value does not fit the
// format (then nothing is written).
size_t WriteIFrameHeader(uint8_t* header, const VideoFacts& facts, size_t payloadLength);
size_t WritePFrameHeader(uint8_t* header, size_t payloadLength);
size_t WriteBFrameHeader(uint8_t* header, size_t payloadLength);
size_t WriteAudioHeader(uint8_t* header, const AudioFacts& facts, size_t payloadLength);
size_t WriteInfoHeader(uint8_t* header, uint16_t infoType, size_t payloadLength);

// Frame appenders: each adds one whole frame (header, then payload) to `out`
// and returns true; false when a value does not fit (then `out` is unchanged).
bool AppendIFrame(std::vector<uint8_t>& out, const VideoFacts& facts, const uint8_t* payload,
                  size_t length);
bool AppendPFrame(std::vector<uint8_t>& out, const uint8_t* payload, size_t length);
bool AppendBFrame(std::vector<uint8_t>& out, const uint8_t* payload, size_t length);
bool AppendAudioFrame(std::vector<uint8_t>& out, const AudioFacts& facts, const uint8_t* payload,
                      size_t length);
bool AppendInfoFrame(std::vector<uint8_t>& out, uint16_t infoType, const uint8_t* payload,
                     size_t length);

}  // namespace streamformat
