/*
 * Drives the AVI layer with the fixture's frames and keeps its own record of what the layer
 * accepted, for tests to compare with the file. The constructor opens the file and sets up the
 * streams, WriteNext sends one video chunk and then one audio chunk, and Release gives the handles
 * back. The frame counter picks the fixture frame, the audio piece and the position passed to the
 * layer, so all three move together. IsOpen has to be checked before writing, and padding applies
 * to frames written after it is set.
 */
#include "platform/AviLayerFeed.h"

#include "platform/AviTestMedia.h"
#include "writers/AlawTable.h"

#include <algorithm>

namespace avitest {

namespace avi = platform::avi;

AviLayerFeed::AviLayerFeed(const std::string& path, const avi::AviWriteOptions& options, bool withAudio)
{
    if (avi::AviFileOpenWithOptions(&m_file, path.c_str(), avi::OF_CREATE | avi::OF_WRITE, options) != 0)
        return;
    const avi::AVISTREAMINFOW video = VideoInfo();
    const avi::BITMAPINFOHEADER videoFormat = VideoFormat();
    // Video is created first, which makes it stream 0; the records in WriteNext rely on that
    // order.
    avi::AVIFileCreateStreamW(m_file, &m_video, &video);
    avi::AVIStreamSetFormat(m_video, 0, &videoFormat, sizeof videoFormat);
    if (withAudio) {
        const avi::AVISTREAMINFOW audio = AudioInfo();
        const avi::WAVEFORMATEX audioFormat = AudioFormat();
        avi::AVIFileCreateStreamW(m_file, &m_audio, &audio);
        avi::AVIStreamSetFormat(m_audio, 0, &audioFormat, sizeof audioFormat);
    }
    // One A-law byte expands to one 16-bit sample, so the buffer holds as many samples as a chunk
    // has bytes.
    m_chunkPcm.resize(kAlawBytesPerFrame);
}

AviLayerFeed::~AviLayerFeed() { Release(); }

void AviLayerFeed::SetVideoPadding(size_t bytes)
{
    size_t largest = 0;
    for (const FrameSpan& frame : Fixtures().frames)
        largest = std::max(largest, frame.length);
    m_videoPadding = bytes;
    // Sized for the longest frame plus the padding, so that WriteNext can reuse one buffer for all
    // frames.
    m_paddedFrame.assign(largest + bytes, 0);
}

int32_t AviLayerFeed::WriteNext()
{
    const TestMedia& media = Fixtures();
    const size_t index = m_videoFrames % media.frames.size();
    const FrameSpan& frame = media.frames[index];
    const uint8_t* data = media.FrameData(index);
    const size_t length = frame.length + m_videoPadding;
    if (m_videoPadding > 0) {
        std::copy(data, data + frame.length, m_paddedFrame.begin());
        // The buffer still holds the previous frame. After one of 500 bytes, a frame of 300 would
        // otherwise be followed by 200 old bytes instead of zeros.
        std::fill(m_paddedFrame.begin() + std::ptrdiff_t(frame.length), m_paddedFrame.begin() + std::ptrdiff_t(length), 0);
        data = m_paddedFrame.data();
    }
    int32_t result = avi::AVIStreamWrite(m_video, int32_t(m_videoFrames), 1, data, int32_t(length),
                                         frame.key ? avi::AVIIF_KEYFRAME : 0, nullptr, nullptr);
    // Only chunks the layer took are recorded, so the list matches the file even when writes are
    // refused.
    if (result == 0) {
        m_written.push_back(Written{0, uint32_t(length), frame.key});
        m_keyFrames += frame.key ? 1 : 0;
    }
    if (m_audio != nullptr) {
        // Wraps early enough that a whole chunk always fits after the offset. With 3200 bytes and
        // chunks of 320, index 9 gives 2880 % 2880 = 0. The clip must be longer than one chunk.
        const size_t alawOffset = (index * kAlawBytesPerFrame) % (media.alaw.size() - kAlawBytesPerFrame);
        alaw::Expand(media.alaw.data() + alawOffset, kAlawBytesPerFrame, m_chunkPcm.data());
        const auto bytes = int32_t(kAlawBytesPerFrame * sizeof(int16_t));
        const int32_t audioResult =
            avi::AVIStreamWrite(m_audio, int32_t(m_videoFrames), 1, m_chunkPcm.data(), bytes, 0, nullptr, nullptr);
        if (audioResult == 0) {
            m_written.push_back(Written{1, uint32_t(bytes), false});
            m_pcmBytes += uint64_t(bytes);
            // Samples are kept for the first pass over the fixture only, which bounds memory in
            // long files; the byte count goes on.
            if (m_videoFrames < media.frames.size())
                m_pcm.insert(m_pcm.end(), m_chunkPcm.begin(), m_chunkPcm.end());
        }
        // Audio is tried even after a refused video chunk, and the earlier failure is the one
        // returned.
        result = result != 0 ? result : audioResult;
    }
    // Advances after a refusal too, so a refused frame is skipped, not tried again.
    ++m_videoFrames;
    return result;
}

void AviLayerFeed::WriteFrames(size_t count)
{
    for (size_t i = 0; i < count; ++i)
        WriteNext();
}

void AviLayerFeed::Release()
{
    if (m_video != nullptr)
        avi::AVIStreamRelease(m_video);
    if (m_audio != nullptr)
        avi::AVIStreamRelease(m_audio);
    if (m_file != nullptr)
        avi::AVIFileRelease(m_file);
    // Clearing the handles makes a second call harmless, as when the destructor follows an
    // explicit Release.
    m_video = m_audio = nullptr;
    m_file = nullptr;
}

avi::AVISTREAMINFOW AviLayerFeed::VideoInfo()
{
    avi::AVISTREAMINFOW info{};
    info.fccType = avi::FourCC("vids");
    info.fccHandler = avi::FourCC("h264");
    info.dwScale = 1;
    info.dwRate = kFrameRate;
    info.dwSuggestedBufferSize = kWidth * kHeight * 3;
    info.dwQuality = 0xFFFFFFFFu;
    info.rcFrame = avi::AviRect{0, 0, kWidth, kHeight};
    return info;
}

avi::AVISTREAMINFOW AviLayerFeed::AudioInfo()
{
    // Starts from the video values, so buffer size, quality and frame rectangle carry over unless
    // set below.
    avi::AVISTREAMINFOW info = VideoInfo();
    info.fccType = avi::FourCC("auds");
    info.fccHandler = avi::FourCC(".pcm");
    // Rate over scale is 16000 / 2 = 8000 samples a second.
    info.dwScale = 2;
    info.dwRate = 16000;
    info.dwSampleSize = 2;
    return info;
}

avi::BITMAPINFOHEADER AviLayerFeed::VideoFormat()
{
    return avi::BITMAPINFOHEADER{40, kWidth, kHeight, 1, 24, avi::FourCC("h264"), kWidth * kHeight * 3, 0, 0, 0, 0};
}

avi::WAVEFORMATEX AviLayerFeed::AudioFormat()
{
    // 8000 samples a second of 2 bytes each give the 16000 bytes a second.
    return avi::WAVEFORMATEX{avi::WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
}

}  // namespace avitest
