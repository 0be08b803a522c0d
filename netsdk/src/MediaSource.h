// The content of a simulated camera: an H.264 Annex B file cut into pictures
// and, optionally, a G.711 A-law file cut into 40 ms blocks. Played as an
// endless loop of ticks of 1/25 s; each tick is one picture and one audio
// block in the device stream format. Both files loop independently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace netsdk {

class MediaSource {
public:
    static constexpr uint32_t kFrameRate = 25;
    static constexpr uint32_t kTickMs = 1000 / kFrameRate;
    static constexpr uint32_t kSampleRate = 8000;
    static constexpr size_t kAudioBlockBytes = kSampleRate / kFrameRate;  // one byte per sample

    // Reads both files (an empty audio path: no audio); nothing, with the
    // reason in `error`, when a file cannot be read or holds no usable video.
    static std::shared_ptr<const MediaSource> Load(const std::string& videoPath, const std::string& audioPath,
                                                   std::string& error);

    // Byte offset of tick `tick` in the endless stream.
    uint64_t OffsetOfTick(uint64_t tick) const;
    // The latest tick at or before `tick` that carries an I frame.
    uint64_t KeyTickAtOrBefore(uint64_t tick) const;
    // Appends tick `tick` in the stream format; its I frame, if any, carries
    // the time stamp tick * kTickMs.
    void AppendTick(uint64_t tick, std::vector<uint8_t>& out) const;
    // The largest number of bytes one tick takes.
    size_t MaxTickBytes() const { return m_maxTickBytes; }

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }

private:
    struct Picture {
        size_t offset;
        size_t length;
        bool key;
    };

    bool Index(std::string& error);
    size_t PictureIndex(uint64_t tick) const { return static_cast<size_t>(tick % m_pictures.size()); }

    std::vector<uint8_t> m_video;
    std::vector<uint8_t> m_audio;  // whole blocks only
    std::vector<Picture> m_pictures;
    std::vector<uint64_t> m_tickOffsets;  // offset of each tick of one picture cycle, and the cycle's end
    std::vector<size_t> m_lastKey;        // per picture: the latest key picture at or before it
    size_t m_audioBlocks = 0;
    size_t m_maxTickBytes = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

}  // namespace netsdk
