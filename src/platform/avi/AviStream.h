// One stream of an AVI being written: what it was created with, its format,
// its counts and its index entries.
#pragma once

#include "AviIndexList.h"
#include "AviRecords.h"
#include "RiffLayout.h"

#include <array>
#include <cstdint>

namespace platform::avi {

class AviFile;

class AviStream {
public:
    static constexpr uint32_t kMaxFormatSize = 256;
    // Capacity of the super index: RIFF parts a stream can be indexed in.
    static constexpr uint32_t kSuperIndexEntries = 256;

    // `inFirstPart`: the file's first RIFF part is still being written.
    AviStream(AviFile& file, uint32_t number, const AVISTREAMINFOW& info, bool inFirstPart);

    AviFile& File() const { return m_file; }
    uint32_t Number() const { return m_number; }
    const AVISTREAMINFOW& Info() const { return m_info; }
    uint32_t ChunkId() const { return m_chunkId; }
    bool IsVideo() const { return m_info.fccType == riff::kVideoType; }

    bool HasFormat() const { return m_formatSize > 0; }
    const uint8_t* Format() const { return m_format.data(); }
    uint32_t FormatSize() const { return m_formatSize; }
    // Keeps the format (size 1..kMaxFormatSize).
    void SetFormat(const void* format, uint32_t size);

    // Counts a chunk that was stored in the current RIFF part.
    void CountChunk(uint32_t size);
    uint64_t Chunks() const { return m_chunks; }
    uint64_t Bytes() const { return m_bytes; }
    uint32_t LargestChunk() const { return m_largestChunk; }
    // The stream's length in its own ticks: chunks, or bytes per sample.
    uint32_t Length() const;
    // Chunks stored in the first RIFF part (all of them until it closes).
    uint32_t FirstPartChunks() const;

    AviIndexList& PartIndex() { return m_partIndex; }
    const AviIndexList& PartIndex() const { return m_partIndex; }
    // Ticks the current part covers.
    uint32_t PartDuration() const;
    // Ends the current part: its ix## chunk, if it has one, was written at
    // `offset` with `size` bytes. False when the super index is full.
    bool EndPart(uint64_t offset, uint32_t size, bool isFirstPart);
    // Ends the current part without a standard index of it.
    void DropPart(bool isFirstPart);

    uint32_t SuperIndexSize() const { return m_superIndexSize; }
    const riff::SuperIndexEntry* SuperIndex() const { return m_superIndex.data(); }

    bool IsReleased() const { return m_released; }
    void MarkReleased() { m_released = true; }

private:
    void StartNextPart(bool isFirstPart);

    AviFile& m_file;
    const uint32_t m_number;
    AVISTREAMINFOW m_info;
    const uint32_t m_chunkId;
    std::array<uint8_t, kMaxFormatSize> m_format{};
    uint32_t m_formatSize = 0;

    uint64_t m_chunks = 0;
    uint64_t m_bytes = 0;
    uint32_t m_largestChunk = 0;
    uint64_t m_firstPartChunks = 0;
    bool m_firstPartClosed = false;

    AviIndexList m_partIndex;
    uint64_t m_partStartChunks = 0;
    uint64_t m_partStartBytes = 0;

    std::array<riff::SuperIndexEntry, kSuperIndexEntries> m_superIndex{};
    uint32_t m_superIndexSize = 0;

    bool m_released = false;
};

}  // namespace platform::avi
