// Records handed to the RIFF/AVI layer: the stream info of a new stream and
// the two stream formats the writers set. Field names and meanings are those
// of the AVI file library; the structs are our own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::avi {

// A four-character code as stored in a file: the first character in the
// lowest byte.
constexpr uint32_t FourCC(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
           uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

// Mode of AVIFileOpenA: create (replacing an existing file) and write.
constexpr uint32_t OF_WRITE = 0x0001;
constexpr uint32_t OF_CREATE = 0x1000;

// Flag of AVIStreamWrite: the sample is a key frame.
constexpr uint32_t AVIIF_KEYFRAME = 0x10;

struct AviRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Describes a stream when it is created. dwLength is ignored: the layer
// counts the stream's length itself.
struct AVISTREAMINFOW {
    uint32_t fccType;     // "vids", "auds"
    uint32_t fccHandler;  // codec
    uint32_t dwFlags;
    uint32_t dwCaps;
    uint16_t wPriority;
    uint16_t wLanguage;
    uint32_t dwScale;  // dwRate / dwScale = samples per second
    uint32_t dwRate;
    uint32_t dwStart;
    uint32_t dwLength;
    uint32_t dwInitialFrames;
    uint32_t dwSuggestedBufferSize;
    uint32_t dwQuality;     // 0xFFFFFFFF: default
    uint32_t dwSampleSize;  // 0: one chunk per sample (video); else bytes per sample
    AviRect rcFrame;
    uint32_t dwEditCount;
    uint32_t dwFormatChangeCount;
    char16_t szName[64];  // not stored in the file
};
static_assert(sizeof(AVISTREAMINFOW) == 204, "AVISTREAMINFOW layout");
static_assert(offsetof(AVISTREAMINFOW, dwScale) == 20, "AVISTREAMINFOW layout");
static_assert(offsetof(AVISTREAMINFOW, dwSampleSize) == 48, "AVISTREAMINFOW layout");
static_assert(offsetof(AVISTREAMINFOW, rcFrame) == 52, "AVISTREAMINFOW layout");
static_assert(offsetof(AVISTREAMINFOW, szName) == 76, "AVISTREAMINFOW layout");

// Video stream format, stored as it stands (40 bytes).
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER layout");
static_assert(offsetof(BITMAPINFOHEADER, biPlanes) == 12, "BITMAPINFOHEADER layout");
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16, "BITMAPINFOHEADER layout");
static_assert(offsetof(BITMAPINFOHEADER, biClrImportant) == 36, "BITMAPINFOHEADER layout");

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Audio stream format, stored as it stands (18 bytes, no padding).
#pragma pack(push, 2)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX layout");
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4, "WAVEFORMATEX layout");
static_assert(offsetof(WAVEFORMATEX, nBlockAlign) == 12, "WAVEFORMATEX layout");
static_assert(offsetof(WAVEFORMATEX, cbSize) == 16, "WAVEFORMATEX layout");

}  // namespace platform::avi
