// On-disk records of an AVI file, laid out byte for byte as stored (all
// little-endian), with the four-character codes and flags the layer writes.
// Records are copied to the file as they stand, so the build must be
// little-endian.
#pragma once

#include "AviRecords.h"

#include <cstddef>
#include <cstdint>

namespace platform::avi::riff {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "AVI records are stored as they stand");

constexpr uint32_t kRiff = FourCC("RIFF");
constexpr uint32_t kList = FourCC("LIST");
constexpr uint32_t kJunk = FourCC("JUNK");
constexpr uint32_t kAvi = FourCC("AVI ");
constexpr uint32_t kAviExtension = FourCC("AVIX");
constexpr uint32_t kHeaderList = FourCC("hdrl");
constexpr uint32_t kMainHeader = FourCC("avih");
constexpr uint32_t kStreamList = FourCC("strl");
constexpr uint32_t kStreamHeader = FourCC("strh");
constexpr uint32_t kStreamFormat = FourCC("strf");
constexpr uint32_t kSuperIndex = FourCC("indx");
constexpr uint32_t kOdmlList = FourCC("odml");
constexpr uint32_t kOdmlHeader = FourCC("dmlh");
constexpr uint32_t kMovieList = FourCC("movi");
constexpr uint32_t kLegacyIndex = FourCC("idx1");
constexpr uint32_t kVideoType = FourCC("vids");
constexpr uint32_t kAudioType = FourCC("auds");

// avih dwFlags: the file has an idx1 index.
constexpr uint32_t AVIF_HASINDEX = 0x10;

struct ChunkHeader {
    uint32_t id;
    uint32_t size;  // bytes after this header, without the pad byte
};
static_assert(sizeof(ChunkHeader) == 8, "ChunkHeader layout");

// A RIFF or LIST header with its form or list type.
struct ListHeader {
    uint32_t id;
    uint32_t size;  // bytes after the size field, the type included
    uint32_t type;
};
static_assert(sizeof(ListHeader) == 12, "ListHeader layout");

struct MainHeader {  // avih
    uint32_t dwMicroSecPerFrame;
    uint32_t dwMaxBytesPerSec;
    uint32_t dwPaddingGranularity;
    uint32_t dwFlags;
    uint32_t dwTotalFrames;  // video frames of the first RIFF
    uint32_t dwInitialFrames;
    uint32_t dwStreams;
    uint32_t dwSuggestedBufferSize;
    uint32_t dwWidth;
    uint32_t dwHeight;
    uint32_t dwReserved[4];
};
static_assert(sizeof(MainHeader) == 56, "MainHeader layout");
static_assert(offsetof(MainHeader, dwTotalFrames) == 16, "MainHeader layout");
static_assert(offsetof(MainHeader, dwWidth) == 32, "MainHeader layout");

struct StreamHeader {  // strh
    uint32_t fccType;
    uint32_t fccHandler;
    uint32_t dwFlags;
    uint16_t wPriority;
    uint16_t wLanguage;
    uint32_t dwInitialFrames;
    uint32_t dwScale;
    uint32_t dwRate;
    uint32_t dwStart;
    uint32_t dwLength;
    uint32_t dwSuggestedBufferSize;
    uint32_t dwQuality;
    uint32_t dwSampleSize;
    int16_t rcFrame[4];  // left, top, right, bottom
};
static_assert(sizeof(StreamHeader) == 56, "StreamHeader layout");
static_assert(offsetof(StreamHeader, dwScale) == 20, "StreamHeader layout");
static_assert(offsetof(StreamHeader, dwLength) == 32, "StreamHeader layout");
static_assert(offsetof(StreamHeader, rcFrame) == 48, "StreamHeader layout");

struct LegacyIndexEntry {  // one entry of idx1
    uint32_t ckid;
    uint32_t dwFlags;
    uint32_t dwOffset;  // of the chunk header, from the movi list type
    uint32_t dwSize;
};
static_assert(sizeof(LegacyIndexEntry) == 16, "LegacyIndexEntry layout");

constexpr uint8_t AVI_INDEX_OF_INDEXES = 0x00;
constexpr uint8_t AVI_INDEX_OF_CHUNKS = 0x01;

// Header of an OpenDML super index (indx) and of a standard index (ix##);
// the four reserved words of the super index are the base offset and
// reserved word of the standard index.
#pragma pack(push, 4)
struct IndexHeader {
    uint16_t wLongsPerEntry;
    uint8_t bIndexSubType;
    uint8_t bIndexType;
    uint32_t nEntriesInUse;
    uint32_t dwChunkId;
    uint64_t qwBaseOffset;  // standard index: what entry offsets count from
    uint32_t dwReserved;
};
#pragma pack(pop)
static_assert(sizeof(IndexHeader) == 24, "IndexHeader layout");
static_assert(offsetof(IndexHeader, qwBaseOffset) == 12, "IndexHeader layout");

#pragma pack(push, 4)
struct SuperIndexEntry {
    uint64_t qwOffset;    // of the ix## chunk header
    uint32_t dwSize;      // of the ix## chunk, header included
    uint32_t dwDuration;  // stream ticks the ix## chunk covers
};
#pragma pack(pop)
static_assert(sizeof(SuperIndexEntry) == 16, "SuperIndexEntry layout");

struct StandardIndexEntry {
    uint32_t dwOffset;  // of the chunk data, from the base offset
    uint32_t dwSize;    // bit 31 set: not a key frame
};
static_assert(sizeof(StandardIndexEntry) == 8, "StandardIndexEntry layout");

constexpr uint32_t kNotKeyFrame = 0x80000000u;

struct OdmlHeader {  // dmlh
    uint32_t dwTotalFrames;  // video frames of the whole file
    uint32_t dwReserved[61];
};
static_assert(sizeof(OdmlHeader) == 248, "OdmlHeader layout");

// The standard index chunk id of stream n: "ix" and two digits.
constexpr uint32_t StandardIndexId(uint32_t stream)
{
    return FourCC("ix00") + ((stream / 10) << 16) + ((stream % 10) << 24);
}

// The data chunk id of stream n: two digits and "wb" for audio, "dc" else.
constexpr uint32_t DataChunkId(uint32_t stream, uint32_t fccType)
{
    return FourCC(fccType == kAudioType ? "00wb" : "00dc") + (stream / 10) + ((stream % 10) << 8);
}
static_assert(DataChunkId(1, kAudioType) == FourCC("01wb"), "DataChunkId");
static_assert(StandardIndexId(1) == FourCC("ix01"), "StandardIndexId");

}  // namespace platform::avi::riff
