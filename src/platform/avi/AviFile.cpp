#include "AviFile.h"

#include "AviErrors.h"
#include "RiffLayout.h"

#include <algorithm>
#include <new>

namespace platform::avi {

namespace {

constexpr uint32_t kIndexChunkOverhead = sizeof(riff::ChunkHeader) + sizeof(riff::IndexHeader);

template <class Record>
bool AppendRecord(AviOutputFile& output, const Record& record)
{
    return output.Append(&record, sizeof record);
}

}  // namespace

AviFile::AviFile(const AviWriteOptions& options)
    : m_options(options), m_switchSize(std::min(options.riffSwitchSize, kMaxSwitchSize))
{
    if (m_options.clock == nullptr)
        m_options.clock = &SteadyClockMilliseconds;
}

int32_t AviFile::Create(const char* path, const AviWriteOptions& options, AviFile** file)
{
    *file = nullptr;
    if (path == nullptr)
        return AVIERR_BADPARAM;
    std::unique_ptr<AviFile, Discard> created(new (std::nothrow) AviFile(options));
    if (!created)
        return AVIERR_MEMORY;
    const int32_t started = created->Start(path);
    if (started == AVIERR_OK)
        *file = created.release();
    return started;
}

// Creates the file with an empty AVI in it: the header region and an empty
// movi list.
int32_t AviFile::Start(const char* path)
{
    m_region.reset(new (std::nothrow) uint8_t[AviHeaderRegion::kSize]);
    if (!m_region)
        return AVIERR_MEMORY;
    try {
        m_laterParts.reserve(16);
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
    if (!m_output.Create(path))
        return AVIERR_FILEOPEN;
    m_partMovieType = AviHeaderRegion::kMovieTypeOffset;
    AviHeaderRegion::Build(HeaderState(AviHeaderRegion::kSize), m_region.get());
    if (!m_output.Append(m_region.get(), AviHeaderRegion::kSize) || !m_output.Flush())
        return AVIERR_FILEWRITE;
    m_refreshedEnd = m_output.End();
    m_refreshedAt = m_options.clock();
    return AVIERR_OK;
}

int32_t AviFile::CreateStream(const AVISTREAMINFOW& info, AviStream** stream)
{
    *stream = nullptr;
    if (m_streamCount == AviHeaderRegion::kMaxStreams)
        return AVIERR_UNSUPPORTED;
    std::unique_ptr<AviStream> created(new (std::nothrow) AviStream(*this, m_streamCount, info, !m_firstPartClosed));
    if (!created)
        return AVIERR_MEMORY;
    *stream = created.get();
    m_streamViews[m_streamCount] = created.get();
    m_streams[m_streamCount++] = std::move(created);
    ++m_references;
    return AVIERR_OK;
}

int32_t AviFile::SetFormat(AviStream& stream, int32_t position, const void* format, int32_t size)
{
    if (stream.IsReleased())
        return AVIERR_BADHANDLE;
    if (format == nullptr || size <= 0)
        return AVIERR_BADPARAM;
    if (uint32_t(size) > AviStream::kMaxFormatSize)
        return AVIERR_BADSIZE;
    // The format is fixed once data has been written; no format changes.
    if (position != 0 || stream.Chunks() > 0)
        return AVIERR_UNSUPPORTED;
    stream.SetFormat(format, uint32_t(size));
    // Puts the stream into the header on disk at once.
    Refresh();
    return AVIERR_OK;
}

int32_t AviFile::Write(AviStream& stream, const void* data, int32_t bytes, uint32_t flags)
{
    if (stream.IsReleased())
        return AVIERR_BADHANDLE;
    if (!stream.HasFormat())
        return AVIERR_UNSUPPORTED;
    if (bytes < 0 || (bytes > 0 && data == nullptr))
        return AVIERR_BADPARAM;
    // A chunk is stored whatever its size, also one that ends inside a
    // sample of a fixed sample size: the writer hands over a whole audio
    // frame per chunk, and the stream's header values come from the device.
    const auto size = uint32_t(bytes);
    if (size > kMaxChunkSize)
        return AVIERR_BADSIZE;
    if (!stream.PartIndex().Reserve())
        return AVIERR_MEMORY;
    if (!StartNextPartIfFull(size))
        return AVIERR_FILEWRITE;

    const uint64_t chunkStart = m_output.End();
    const bool stored = AppendRecord(m_output, riff::ChunkHeader{stream.ChunkId(), size}) &&
                        (size == 0 || m_output.Append(data, size)) && m_output.AppendZeros(size & 1);
    if (!stored) {
        m_output.Rewind(chunkStart);
        return AVIERR_FILEWRITE;
    }
    const uint32_t keyFlag = (flags & AVIIF_KEYFRAME) != 0 ? 0 : riff::kNotKeyFrame;
    stream.PartIndex().Add(uint32_t(chunkStart - m_partMovieType), size | keyFlag);
    stream.CountChunk(size);
    ++m_partChunks;
    // The chunk is stored (buffered, at worst); a refresh the disk refuses
    // is tried again with the next chunk.
    RefreshIfDue();
    return AVIERR_OK;
}

uint32_t AviFile::ReleaseFile()
{
    if (m_fileReleased)
        return m_references;
    m_fileReleased = true;
    return Release();
}

uint32_t AviFile::ReleaseStream(AviStream& stream)
{
    if (stream.IsReleased())
        return m_references;
    stream.MarkReleased();
    return Release();
}

uint32_t AviFile::Release()
{
    if (--m_references > 0)
        return m_references;
    Complete();
    delete this;
    return 0;
}

// A part is full when the chunk and the indexes that will close the part no
// longer fit into the switch size; a part always takes one chunk.
bool AviFile::StartNextPartIfFull(uint32_t chunkBytes)
{
    if (m_partChunks == 0)
        return true;
    const uint64_t chunkSpace = sizeof(riff::ChunkHeader) + chunkBytes + (chunkBytes & 1);
    const uint64_t partSize = m_output.End() - m_partStart;
    if (partSize + chunkSpace + IndexSpaceWithOneMore() <= m_switchSize)
        return true;
    return EndPart(false) && BeginLaterPart();
}

uint64_t AviFile::IndexSpaceWithOneMore() const
{
    const uint64_t entries = m_partChunks + 1;
    uint64_t space = m_streamCount * uint64_t(kIndexChunkOverhead) + entries * sizeof(riff::StandardIndexEntry);
    if (!m_firstPartClosed)
        space += sizeof(riff::ChunkHeader) + entries * sizeof(riff::LegacyIndexEntry);
    return space;
}

// Closes the movi list of the current part with the standard indexes of its
// streams (unless the whole file is one part) and, for the first part, the
// idx1 index. All or nothing: on failure nothing was appended.
bool AviFile::EndPart(bool fileComplete)
{
    const bool first = !m_firstPartClosed;
    const uint64_t mark = m_output.End();
    m_endingIndexAt.fill(0);
    bool ok = true;
    if (!(first && fileComplete)) {
        for (uint32_t i = 0; ok && i < m_streamCount; ++i) {
            if (m_streams[i]->PartIndex().Size() == 0)
                continue;
            m_endingIndexAt[i] = m_output.End();
            ok = AppendStandardIndex(*m_streams[i]);
        }
    }
    const uint64_t movieEnd = m_output.End();
    if (ok && first)
        ok = AppendLegacyIndex();
    if (ok)
        ok = m_output.Flush();
    if (!ok) {
        m_output.Rewind(mark);
        return false;
    }
    RecordEndedPart(first, movieEnd);
    EndStreamParts(first);
    return true;
}

// Notes the final sizes of the part just ended (the first part's go into the
// header region; a later part's are written at once).
void AviFile::RecordEndedPart(bool first, uint64_t movieEnd)
{
    const uint64_t partEnd = m_output.End();
    if (first) {
        m_firstPartClosed = true;
        m_firstRiffSize = uint32_t(partEnd - 8);
        m_firstMoviSize = uint32_t(movieEnd - AviHeaderRegion::kMovieTypeOffset);
        return;
    }
    const LaterPart part{m_partStart, uint32_t(partEnd - m_partStart - 8), uint32_t(movieEnd - m_partMovieType)};
    WriteLaterPartHeader(part.start, part.riffSize, part.moviSize);
    try {
        m_laterParts.push_back(part);
    } catch (const std::bad_alloc&) {
        // Its headers are on disk already; only the rewrite at the end is lost.
    }
}

// Each stream's super index gets the standard index written for it.
void AviFile::EndStreamParts(bool first)
{
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        AviStream& stream = *m_streams[i];
        if (m_endingIndexAt[i] == 0) {
            stream.DropPart(first);
            continue;
        }
        const auto size =
            uint32_t(kIndexChunkOverhead + stream.PartIndex().Size() * sizeof(riff::StandardIndexEntry));
        stream.EndPart(m_endingIndexAt[i], size, first);
    }
}

bool AviFile::AppendStandardIndex(AviStream& stream)
{
    const AviIndexList& index = stream.PartIndex();
    const auto entries = uint32_t(index.Size());
    if (!AppendRecord(m_output, riff::ChunkHeader{riff::StandardIndexId(stream.Number()),
                                                  uint32_t(sizeof(riff::IndexHeader)) +
                                                      entries * uint32_t(sizeof(riff::StandardIndexEntry))}) ||
        !AppendRecord(m_output, riff::IndexHeader{2, 0, riff::AVI_INDEX_OF_CHUNKS, entries, stream.ChunkId(),
                                                  m_partMovieType, 0})) {
        return false;
    }
    for (uint32_t i = 0; i < entries; ++i) {
        const AviIndexList::Entry& entry = index.At(i);
        const riff::StandardIndexEntry record{entry.offset + uint32_t(sizeof(riff::ChunkHeader)), entry.size};
        if (!AppendRecord(m_output, record))
            return false;
    }
    return true;
}

// idx1 lists the chunks of all streams in file order: a merge of the
// streams' lists by offset.
bool AviFile::AppendLegacyIndex()
{
    uint64_t entries = 0;
    for (uint32_t i = 0; i < m_streamCount; ++i)
        entries += m_streams[i]->PartIndex().Size();
    if (!AppendRecord(m_output, riff::ChunkHeader{riff::kLegacyIndex,
                                                  uint32_t(entries * sizeof(riff::LegacyIndexEntry))}))
        return false;
    std::array<size_t, AviHeaderRegion::kMaxStreams> next{};
    for (uint64_t written = 0; written < entries; ++written) {
        uint32_t chosen = AviHeaderRegion::kMaxStreams;
        for (uint32_t i = 0; i < m_streamCount; ++i) {
            const AviIndexList& index = m_streams[i]->PartIndex();
            if (next[i] < index.Size() &&
                (chosen == AviHeaderRegion::kMaxStreams ||
                 index.At(next[i]).offset < m_streams[chosen]->PartIndex().At(next[chosen]).offset))
                chosen = i;
        }
        const AviStream& stream = *m_streams[chosen];
        const AviIndexList::Entry& entry = stream.PartIndex().At(next[chosen]++);
        const riff::LegacyIndexEntry record{stream.ChunkId(),
                                            (entry.size & riff::kNotKeyFrame) != 0 ? 0 : AVIIF_KEYFRAME,
                                            entry.offset, entry.size & ~riff::kNotKeyFrame};
        if (!AppendRecord(m_output, record))
            return false;
    }
    return true;
}

bool AviFile::BeginLaterPart()
{
    m_partStart = m_output.End();
    m_partMovieType = m_partStart + sizeof(riff::ListHeader) + 8;
    ++m_partNumber;
    m_partChunks = 0;
    const riff::ListHeader headers[2] = {
        {riff::kRiff, 4 + uint32_t(sizeof(riff::ListHeader)), riff::kAviExtension},
        {riff::kList, 4, riff::kMovieList},
    };
    if (!m_output.Append(headers, sizeof headers))
        return false;
    // The super indexes on disk now point to the part just closed; a failed
    // refresh is tried again with the next chunk.
    Refresh();
    return true;
}

void AviFile::WriteLaterPartHeader(uint64_t start, uint32_t riffSize, uint32_t moviSize)
{
    const riff::ListHeader headers[2] = {
        {riff::kRiff, riffSize, riff::kAviExtension},
        {riff::kList, moviSize, riff::kMovieList},
    };
    m_output.WriteAt(start, headers, sizeof headers);
}

void AviFile::RefreshIfDue()
{
    if (m_output.End() - m_refreshedEnd >= m_options.refreshBytes ||
        m_options.clock() - m_refreshedAt >= m_options.refreshMilliseconds)
        Refresh();
}

// Brings the sizes and counts on disk up to what has been written: data
// first, then the current part's headers, then the header region. Each step
// only ever claims data that is on disk already.
bool AviFile::Refresh()
{
    if (!m_output.Flush())
        return false;
    const uint64_t end = m_output.End();
    if (m_partNumber > 0)
        WriteLaterPartHeader(m_partStart, uint32_t(end - m_partStart - 8), uint32_t(end - m_partMovieType));
    WriteHeaderRegion();
    m_refreshedEnd = end;
    m_refreshedAt = m_options.clock();
    return true;
}

AviHeaderState AviFile::HeaderState(uint64_t end) const
{
    return AviHeaderState{
        m_firstPartClosed ? m_firstRiffSize : uint32_t(end - 8),
        m_firstPartClosed ? m_firstMoviSize : uint32_t(end - AviHeaderRegion::kMovieTypeOffset),
        m_firstPartClosed,
        m_partNumber > 0,
        m_streamViews.data(),
        m_streamCount,
    };
}

void AviFile::WriteHeaderRegion()
{
    uint8_t* region = m_region.get();
    AviHeaderRegion::Build(HeaderState(m_output.End()), region);
    // The movi size first: a header that claims more frames than its movi
    // list holds would send readers past the data.
    m_output.WriteAt(AviHeaderRegion::kMovieListOffset, region + AviHeaderRegion::kMovieListOffset,
                     sizeof(riff::ListHeader));
    m_output.WriteAt(0, region, AviHeaderRegion::kMovieListOffset);
}

void AviFile::Complete()
{
    if (EndPart(true)) {
        for (const LaterPart& part : m_laterParts)
            WriteLaterPartHeader(part.start, part.riffSize, part.moviSize);
        WriteHeaderRegion();
        m_output.TruncateAtEnd();
    }
    // Otherwise the disk refused the indexes: the file stays as it was at
    // the last refresh.
    m_output.Close();
}

}  // namespace platform::avi
