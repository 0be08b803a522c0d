// Writes the fixtures through the RIFF/AVI layer as the AVI writer does: an
// H.264 stream 0 and a 16-bit PCM stream 1, one 40 ms audio chunk after each
// video frame. The fixture's frames are repeated for longer files.
#pragma once

#include "platform/avi/AviFileApi.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace avitest {

class AviLayerFeed {
public:
    struct Written {
        uint32_t stream;
        uint32_t size;
        bool key;
    };

    AviLayerFeed(const std::string& path, const platform::avi::AviWriteOptions& options, bool withAudio = true);
    ~AviLayerFeed();
    AviLayerFeed(const AviLayerFeed&) = delete;
    AviLayerFeed& operator=(const AviLayerFeed&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    // Appends this many zero bytes to every video frame (trailing zeros are
    // allowed after an H.264 frame), for large files of few chunks.
    void SetVideoPadding(size_t bytes);
    // Writes the next video frame and, with audio, its audio chunk. Returns
    // the first failing layer result, else 0.
    int32_t WriteNext();
    void WriteFrames(size_t count);
    // Releases the streams and the file (the file is completed).
    void Release();

    // Whether the latest refused chunk was refused for a full disk.
    bool DiskWasFull() const { return platform::avi::AVIStreamDiskFull(m_video); }

    const std::vector<Written>& WrittenChunks() const { return m_written; }
    size_t VideoFrames() const { return m_videoFrames; }
    size_t KeyFrames() const { return m_keyFrames; }
    uint64_t PcmBytes() const { return m_pcmBytes; }
    // The PCM written, when the file is no longer than the fixture.
    const std::vector<int16_t>& Pcm() const { return m_pcm; }

    static platform::avi::AVISTREAMINFOW VideoInfo();
    static platform::avi::AVISTREAMINFOW AudioInfo();
    static platform::avi::BITMAPINFOHEADER VideoFormat();
    static platform::avi::WAVEFORMATEX AudioFormat();

private:
    platform::avi::PAVIFILE m_file = nullptr;
    platform::avi::PAVISTREAM m_video = nullptr;
    platform::avi::PAVISTREAM m_audio = nullptr;
    std::vector<Written> m_written;
    std::vector<int16_t> m_chunkPcm;
    std::vector<uint8_t> m_paddedFrame;
    size_t m_videoPadding = 0;
    std::vector<int16_t> m_pcm;
    size_t m_videoFrames = 0;
    size_t m_keyFrames = 0;
    uint64_t m_pcmBytes = 0;
};

}  // namespace avitest
