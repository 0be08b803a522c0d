#include "writers/CAVIConver.h"

#include "platform/ComInit.h"
#include "platform/ParentDirectories.h"
#include "writers/AlawTable.h"
#include "writers/OpenWriters.h"
#include "writers/ParserModuleLoader.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace avi = platform::avi;

namespace {

constexpr uint32_t kBitmapInfoHeaderSize = sizeof(avi::BITMAPINFOHEADER);

// width x height x 3, the size of one uncompressed 24-bit picture, without
// overflow and capped at the largest 32-bit value.
uint32_t PictureSize(int32_t width, int32_t height)
{
    const int64_t size = int64_t(width) * int64_t(height) * 3;
    return uint32_t(std::clamp<int64_t>(size, 0, std::numeric_limits<uint32_t>::max()));
}

bool IsWrittenFrame(const ParserFrame& frame)
{
    if (frame.kind == PARSER_FRAME_KIND_AUDIO)
        return true;
    return frame.kind == PARSER_FRAME_KIND_VIDEO &&
           (frame.type == PARSER_FRAME_TYPE_I || frame.type == PARSER_FRAME_TYPE_P);
}

}  // namespace

CAVIConver::CAVIConver()
{
    ParserModuleLoader::EnsureLoaded([this] { InitializeCom(); });
}

CAVIConver::~CAVIConver()
{
    if (m_aviFile != nullptr || m_parser != nullptr)
        Close();
}

void CAVIConver::InitializeCom()
{
    if (platform::ComInitialize())
        m_comInitialized = true;
}

int32_t CAVIConver::Open(const char* fileName, bool parseInput)
{
    if (ParserModuleLoader::Handle() == nullptr)
        return kModuleNotLoaded;
    QMutexLocker lock(&m_writerLock);
    InitializeCom();
    return OpenFile(fileName, parseInput);
}

int32_t CAVIConver::OpenFile(const char* fileName, bool parseInput)
{
    if (fileName != nullptr)
        platform::CreateParentDirectories(fileName);
    // A new file: a file still open is completed first, not abandoned.
    ReleaseFile();
    DestroyParser();
    m_keyFrameSeen = false;
    m_seenWidth = m_seenHeight = m_seenFrameRate = 0;
    m_streamInfo = avi::AVISTREAMINFOW{};
    m_state = kNotOpen;

    avi::AVIFileInit();
    const int32_t opened = avi::AVIFileOpenA(&m_aviFile, fileName, avi::OF_CREATE | avi::OF_WRITE, nullptr);
    if (opened != avi::AVIERR_OK) {
        m_aviFile = nullptr;
        return int32_t(uint32_t(opened) & 0xFFFFu);
    }
    OpenWriters::Add(this);
    if (parseInput) {
        const ParserModuleLoader::EntryPoints& entries = ParserModuleLoader::Entries();
        // Without every entry the writer calls, there is no usable parser.
        if (entries.create == nullptr || entries.destroy == nullptr || entries.inputData == nullptr ||
            entries.getNextFrame == nullptr)
            return kNoParser;
        m_parser = entries.create(STREAM_PARSER_FORMAT_DEVICE, 0);
        if (m_parser == nullptr)
            return kNoParser;
    }
    m_state = kOpen;
    return 0;
}

int32_t CAVIConver::Close()
{
    QMutexLocker lock(&m_writerLock);
    if (m_comInitialized)
        platform::ComUninitialize();
    m_state = kClosed;
    ReleaseFile();
    DestroyParser();
    return 0;
}

void CAVIConver::CompleteAtExit()
{
    const bool locked = m_writerLock.tryLock();
    m_state = kClosed;
    ReleaseFile();
    if (locked)
        m_writerLock.unlock();
}

void CAVIConver::ReleaseFile()
{
    // A file closed before its first I frame still gets its video stream,
    // holding one empty frame: readers refuse an AVI without streams, and
    // GStreamer one whose streams hold no chunk.
    if (m_aviFile != nullptr && m_videoStream == nullptr) {
        CreateVideoStream(m_seenWidth, m_seenHeight, m_seenFrameRate > 0 ? m_seenFrameRate : kDefaultFrameRate);
        if (m_videoStream != nullptr)
            avi::AVIStreamWrite(m_videoStream, 0, 1, nullptr, 0, avi::AVIIF_KEYFRAME, nullptr, nullptr);
    }
    if (m_aviFile != nullptr) {
        OpenWriters::Remove(this);
        if (m_videoStream != nullptr)
            avi::AVIStreamRelease(m_videoStream);
        if (m_audioStream != nullptr)
            avi::AVIStreamRelease(m_audioStream);
        avi::AVIFileRelease(m_aviFile);
    }
    m_aviFile = nullptr;
    m_videoStream = nullptr;
    m_audioStream = nullptr;
    m_videoFrameCount = 0;
    m_audioFrameCount = 0;
    m_silenceLeft = 0;
}

void CAVIConver::DestroyParser()
{
    const StreamParserDestroyFn destroy = ParserModuleLoader::Entries().destroy;
    if (m_parser != nullptr && destroy != nullptr)
        destroy(m_parser);
    m_parser = nullptr;
}

int32_t CAVIConver::WriteFrame(const uint8_t* /*header*/, int32_t /*headerLength*/, int32_t width,
                               int32_t height, int32_t frameRate, const ParserFrame* frame)
{
    QMutexLocker lock(&m_writerLock);
    if (m_state != kOpen || m_aviFile == nullptr || frame == nullptr)
        return kWriteNotOpen;
    return StoreFrame(width, height, frameRate, *frame);
}

int32_t CAVIConver::WriteRawData(const uint8_t* data, int32_t length, int32_t* taken)
{
    QMutexLocker lock(&m_writerLock);
    if (m_state != kOpen || m_aviFile == nullptr || m_parser == nullptr || length < 0)
        return kWriteNotOpen;
    const ParserModuleLoader::EntryPoints& entries = ParserModuleLoader::Entries();
    int32_t result = entries.inputData(m_parser, data, uint32_t(length));
    if (result == 0) {
        while (const ParserFrame* frame = entries.getNextFrame(m_parser)) {
            if (IsWrittenFrame(*frame))
                result = StoreFrame(frame->width, frame->height, frame->frameRate, *frame);
        }
    }
    if (taken != nullptr)
        *taken = result == 0 ? length : 0;
    return result;
}

int32_t CAVIConver::StoreFrame(int32_t width, int32_t height, int32_t frameRate, const ParserFrame& frame)
{
    switch (frame.kind) {
    case PARSER_FRAME_KIND_VIDEO:
        return StoreVideo(width, height, frameRate, frame);
    case PARSER_FRAME_KIND_AUDIO:
        return StoreAudio(frame);
    default:
        return kWriteTaken;
    }
}

int32_t CAVIConver::StoreVideo(int32_t width, int32_t height, int32_t frameRate, const ParserFrame& frame)
{
    const bool iFrame = frame.type == PARSER_FRAME_TYPE_I;
    if (!m_keyFrameSeen && !iFrame) {
        m_seenWidth = width;
        m_seenHeight = height;
        m_seenFrameRate = frameRate;
        return kWriteNotOpen;
    }
    m_keyFrameSeen = true;
    if (m_videoStream == nullptr)
        CreateVideoStream(width, height, frameRate);
    int32_t result = kWriteTaken;
    if (m_videoStream != nullptr) {
        const int32_t written =
            avi::AVIStreamWrite(m_videoStream, m_videoFrameCount, 1, frame.payload, int32_t(frame.payloadLength),
                                iFrame ? avi::AVIIF_KEYFRAME : 0, nullptr, nullptr);
        result = WriteResult(written, m_videoStream);
    }
    ++m_videoFrameCount;
    return result;
}

int32_t CAVIConver::StoreAudio(const ParserFrame& frame)
{
    if (!m_keyFrameSeen)
        return kWriteNotOpen;
    if (m_audioStream == nullptr) {
        CreateAudioStream(frame);
        m_silenceLeft = LeadingSilenceBytes(frame);
    }
    // Silence the disk refused is written before the next frame.
    int32_t result = StoreLeadingSilence();
    if (m_audioStream != nullptr && result == kWriteTaken && ExpandAudio(frame)) {
        const auto bytes = int32_t(frame.payloadLength * sizeof(int16_t));
        const int32_t written =
            avi::AVIStreamWrite(m_audioStream, m_audioFrameCount, 1, m_pcm.data(), bytes, 0, nullptr, nullptr);
        result = WriteResult(written, m_audioStream);
    }
    ++m_audioFrameCount;
    return result;
}

// Audio that begins after the video plays at its time: the audio stream
// begins with silence as long as the video frames stored before it (the
// frame it follows plays with it). Every reader honours silence, where a
// stream start value is ignored by some.
uint64_t CAVIConver::LeadingSilenceBytes(const ParserFrame& frame) const
{
    if (m_audioStream == nullptr || m_videoFrameCount <= 1 || m_videoRate <= 0 || frame.sampleRate <= 0)
        return 0;
    return uint64_t(m_videoFrameCount - 1) * uint64_t(frame.sampleRate) / uint64_t(m_videoRate) * sizeof(int16_t);
}

// Writes the silence still owed, in chunks of at most kSilenceBytes. A full
// disk keeps the rest owed (and the frame waits with it); any other failure
// drops it, so that silence never lands after sound.
int32_t CAVIConver::StoreLeadingSilence()
{
    static const int16_t kSilence[kSilenceBytes / sizeof(int16_t)] = {};
    while (m_silenceLeft > 0 && m_audioStream != nullptr) {
        const auto piece = int32_t(std::min<uint64_t>(m_silenceLeft, kSilenceBytes));
        const int32_t written = avi::AVIStreamWrite(m_audioStream, 0, 1, kSilence, piece, 0, nullptr, nullptr);
        if (written != avi::AVIERR_OK) {
            const int32_t result = WriteResult(written, m_audioStream);
            if (result != kWriteDiskFull)
                m_silenceLeft = 0;
            return result;
        }
        m_silenceLeft -= uint64_t(piece);
    }
    return kWriteTaken;
}

void CAVIConver::CreateVideoStream(int32_t width, int32_t height, int32_t frameRate)
{
    m_videoRate = frameRate;
    const uint32_t pictureSize = PictureSize(width, height);
    m_streamInfo.fccType = avi::FourCC("vids");
    m_streamInfo.fccHandler = avi::FourCC("h264");
    m_streamInfo.dwScale = 1;
    m_streamInfo.dwRate = uint32_t(frameRate);
    m_streamInfo.dwSuggestedBufferSize = pictureSize;
    m_streamInfo.dwQuality = 0xFFFFFFFFu;
    m_streamInfo.rcFrame = avi::AviRect{0, 0, width, height};
    if (avi::AVIFileCreateStreamW(m_aviFile, &m_videoStream, &m_streamInfo) != avi::AVIERR_OK) {
        m_videoStream = nullptr;
        return;
    }
    avi::BITMAPINFOHEADER format{};
    format.biSize = kBitmapInfoHeaderSize;
    format.biWidth = width;
    format.biHeight = height;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biCompression = avi::FourCC("h264");
    format.biSizeImage = pictureSize;
    avi::AVIStreamSetFormat(m_videoStream, 0, &format, int32_t(sizeof format));
}

void CAVIConver::CreateAudioStream(const ParserFrame& frame)
{
    avi::WAVEFORMATEX format{};
    format.wFormatTag = avi::WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = uint32_t(frame.sampleRate);
    // What is written: A-law expanded to 16 bits, whatever the device's
    // header says of its own samples.
    format.wBitsPerSample = kPcmBits;
    format.nAvgBytesPerSec = uint32_t(uint64_t(format.nChannels) * format.nSamplesPerSec * format.wBitsPerSample / 8);
    format.nBlockAlign = uint16_t(format.nChannels * format.wBitsPerSample / 8);
    format.cbSize = 0;

    m_streamInfo.fccType = avi::FourCC("auds");
    m_streamInfo.fccHandler = avi::FourCC(".pcm");
    m_streamInfo.dwScale = format.nBlockAlign;
    m_streamInfo.dwRate = format.nAvgBytesPerSec;
    m_streamInfo.dwSampleSize = format.nBlockAlign;
    m_streamInfo.dwQuality = 0xFFFFFFFFu;
    if (avi::AVIFileCreateStreamW(m_aviFile, &m_audioStream, &m_streamInfo) != avi::AVIERR_OK) {
        m_audioStream = nullptr;
        return;
    }
    if (avi::AVIStreamSetFormat(m_audioStream, 0, &format, int32_t(sizeof format)) != avi::AVIERR_OK) {
        avi::AVIStreamRelease(m_audioStream);
        m_audioStream = nullptr;
    }
}

// Expands the frame's A-law payload into the PCM buffer, growing it when the
// payload is larger than any before.
bool CAVIConver::ExpandAudio(const ParserFrame& frame)
{
    const size_t length = frame.payloadLength;
    if (length > 0 && frame.payload == nullptr)
        return false;
    if (length > size_t(std::numeric_limits<int32_t>::max()) / sizeof(int16_t))
        return false;
    if (length > m_pcm.size()) {
        try {
            m_pcm.resize(length);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    alaw::Expand(frame.payload, length, m_pcm.data());
    return true;
}

// The AVI layer's failures are not the caller's, except a full disk.
int32_t CAVIConver::WriteResult(int32_t layerResult, avi::PAVISTREAM stream)
{
    if (layerResult == avi::AVIERR_FILEWRITE && avi::AVIStreamDiskFull(stream))
        return kWriteDiskFull;
    return kWriteTaken;
}
