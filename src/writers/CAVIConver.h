// The AVI writer: stores a download as an AVI file with the H.264 video
// frames exactly as they arrive (stream 0) and the G.711 A-law audio expanded
// to 16-bit PCM (stream 1), through the platform's RIFF/AVI layer. Streams
// come into being lazily: video with the first I frame, audio with the first
// audio frame after it; frames before the first I frame are dropped. Audio
// that begins later than the video begins with silence up to its time. A
// file closed before the first I frame gets an empty video stream.
//
// Constructing a writer loads the stream parser module once per process; a
// writer refuses to open while the module is not loaded.
#pragma once

#include "writers/CDecodeConvert.h"

#include "platform/avi/AviFileApi.h"

#include <QMutex>

#include <cstdint>
#include <vector>

class CAVIConver : public CDecodeConvert {
public:
    // Open's own results; a file that cannot be created gives the low 16
    // bits of the AVI layer's error code (a positive number).
    static constexpr int32_t kModuleNotLoaded = -2;
    static constexpr int32_t kNoParser = -3;

    CAVIConver();
    // Closes a file that is still open.
    ~CAVIConver() override;

    int32_t Open(const char* fileName, bool parseInput) override;
    int32_t Close() override;
    int32_t WriteFrame(const uint8_t* header, int32_t headerLength, int32_t width, int32_t height,
                       int32_t frameRate, const ParserFrame* frame) override;
    int32_t WriteRawData(const uint8_t* data, int32_t length, int32_t* taken) override;

    // Completes the open file at the process's end, when every other thread
    // is already ended (OpenWriters): the writer's lock is taken if it is
    // free, and the file completed either way, since a thread that held it
    // no longer runs. The writer is closed afterwards.
    void CompleteAtExit();

private:
    enum State : int32_t { kNotOpen = 0, kOpen = 1, kClosed = 2 };
    static constexpr uint16_t kPcmBits = 16;
    static constexpr int32_t kSilenceBytes = 8192;
    static constexpr int32_t kDefaultFrameRate = 25;  // of an empty video stream when no frame told one

    void InitializeCom();
    void ReleaseFile();
    void DestroyParser();
    int32_t OpenFile(const char* fileName, bool parseInput);
    int32_t StoreFrame(int32_t width, int32_t height, int32_t frameRate, const ParserFrame& frame);
    int32_t StoreVideo(int32_t width, int32_t height, int32_t frameRate, const ParserFrame& frame);
    int32_t StoreAudio(const ParserFrame& frame);
    void CreateVideoStream(int32_t width, int32_t height, int32_t frameRate);
    void CreateAudioStream(const ParserFrame& frame);
    uint64_t LeadingSilenceBytes(const ParserFrame& frame) const;
    int32_t StoreLeadingSilence();
    bool ExpandAudio(const ParserFrame& frame);
    static int32_t WriteResult(int32_t layerResult, platform::avi::PAVISTREAM stream);

    platform::avi::PAVIFILE m_aviFile = nullptr;
    platform::avi::PAVISTREAM m_videoStream = nullptr;
    platform::avi::PAVISTREAM m_audioStream = nullptr;
    int32_t m_videoFrameCount = 0;  // video frames accepted for this file, stored or not
    int32_t m_videoRate = 0;        // frames per second of the video stream
    uint64_t m_silenceLeft = 0;     // bytes of leading audio silence not yet written
    // Picture values of the latest video frame dropped before the first I
    // frame, for the empty video stream of a file closed before one.
    int32_t m_seenWidth = 0;
    int32_t m_seenHeight = 0;
    int32_t m_seenFrameRate = 0;
    int32_t m_audioFrameCount = 0;
    bool m_keyFrameSeen = false;
    platform::avi::AVISTREAMINFOW m_streamInfo{};
    // Serialises Open, Close and the writes, so that a write on a delivery
    // thread never meets a half-opened or half-released file.
    QMutex m_writerLock;
    int32_t m_state = kNotOpen;
    void* m_parser = nullptr;  // only when opened with the parse-input flag
    bool m_comInitialized = false;
    // The PCM expansion of one audio frame; grows to the largest payload seen.
    std::vector<int16_t> m_pcm;
};
