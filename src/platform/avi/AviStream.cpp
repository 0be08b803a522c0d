/*
 * Keeps running totals of a stream's chunks and bytes, and derives lengths from them according to
 * dwSampleSize. A part's duration is the difference between the totals and the marks taken when
 * the part began. Ending or dropping a part goes through StartNextPart, which clears the part's
 * index and takes new marks.
 */
#include "AviStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::avi {

namespace {

uint32_t Clamp32(uint64_t value)
{
    return uint32_t(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

AviStream::AviStream(AviFile& file, uint32_t number, const AVISTREAMINFOW& info, bool inFirstPart)
    : m_file(file),
      m_number(number),
      m_info(info),
      m_chunkId(riff::DataChunkId(number, info.fccType)),
      m_firstPartClosed(!inFirstPart)
{
}

void AviStream::SetFormat(const void* format, uint32_t size)
{
    std::memcpy(m_format.data(), format, size);
    m_formatSize = size;
}

void AviStream::CountChunk(uint32_t size)
{
    ++m_chunks;
    m_bytes += size;
    m_largestChunk = std::max(m_largestChunk, size);
}

uint32_t AviStream::Length() const
{
    // A sample size of 0 counts chunks; otherwise 4000 bytes at 4 bytes per sample give 1000.
    // Totals stay 64-bit and are capped only here.
    return Clamp32(m_info.dwSampleSize == 0 ? m_chunks : m_bytes / m_info.dwSampleSize);
}

uint32_t AviStream::FirstPartChunks() const
{
    return Clamp32(m_firstPartClosed ? m_firstPartChunks : m_chunks);
}

uint32_t AviStream::PartDuration() const
{
    if (m_info.dwSampleSize == 0)
        return Clamp32(m_chunks - m_partStartChunks);
    return Clamp32((m_bytes - m_partStartBytes) / m_info.dwSampleSize);
}

bool AviStream::EndPart(uint64_t offset, uint32_t size, bool isFirstPart)
{
    const bool indexed = m_superIndexSize < kSuperIndexEntries;
    // PartDuration has to be read before StartNextPart moves the marks, or it would be 0. With a
    // full super index the part still ends, just without an entry.
    if (indexed)
        m_superIndex[m_superIndexSize++] = riff::SuperIndexEntry{offset, size, PartDuration()};
    StartNextPart(isFirstPart);
    return indexed;
}

void AviStream::DropPart(bool isFirstPart) { StartNextPart(isFirstPart); }

void AviStream::StartNextPart(bool isFirstPart)
{
    if (isFirstPart) {
        m_firstPartChunks = m_chunks;
        m_firstPartClosed = true;
    }
    m_partIndex.Clear();
    m_partStartChunks = m_chunks;
    m_partStartBytes = m_bytes;
}

}  // namespace platform::avi
