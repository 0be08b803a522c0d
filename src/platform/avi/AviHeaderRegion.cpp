/*
 * Serializes the writer's current state into the fixed-size block that opens the file. Build
 * clears the buffer, then a RegionWriter moves forward through it: RIFF header, header list with
 * one stream list per stream, odml, filler and the movi list header. Parts not in use yet are
 * written as JUNK at their full size, so a later rebuild with the same streams and formats puts
 * the records at the same offsets.
 */
#include "AviHeaderRegion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace platform::avi {

namespace {

// Serializes records one after another into the region.
class RegionWriter {
public:
    explicit RegionWriter(uint8_t* out) : m_out(out) {}

    template <class Record>
    void Put(const Record& record)
    {
        PutBytes(&record, sizeof record);
    }
    void PutBytes(const void* data, size_t length)
    {
        std::memcpy(m_out + m_position, data, length);
        m_position += length;
    }
    // Leaves the passed bytes as they are; they read as zero because Build clears the region
    // first.
    void Skip(size_t length) { m_position += length; }
    size_t Position() const { return m_position; }

    // Starts a list (or any record whose size counts from after its size
    // field); returns what EndList needs.
    size_t BeginList(uint32_t id, uint32_t type)
    {
        const size_t sizeField = m_position + 4;
        Put(riff::ListHeader{id, 0, type});
        return sizeField;
    }
    void EndList(size_t sizeField)
    {
        // The size leaves out the id and the size field but includes the list type. For a list
        // starting at 12, the size field is at 16 and counting starts at 20.
        const auto size = uint32_t(m_position - (sizeField + 4));
        std::memcpy(m_out + sizeField, &size, sizeof size);
    }

private:
    uint8_t* m_out;
    size_t m_position = 0;
};

uint32_t Clamp32(double value)
{
    // Written as a negated test so that NaN also ends up as 0 and is never converted to an
    // integer.
    if (!(value > 0))
        return 0;
    return value >= double(std::numeric_limits<uint32_t>::max()) ? std::numeric_limits<uint32_t>::max()
                                                                  : uint32_t(std::lround(value));
}

int16_t Clamp16(int32_t value)
{
    // Limits instead of truncating: 40000 becomes 32767, where a plain cast would turn it
    // negative.
    return int16_t(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                       std::numeric_limits<int16_t>::max()));
}

const AviStream* FirstVideoStream(const AviHeaderState& state)
{
    for (uint32_t i = 0; i < state.streamCount; ++i)
        if (state.streams[i]->IsVideo())
            return state.streams[i];
    return nullptr;
}

riff::MainHeader MakeMainHeader(const AviHeaderState& state)
{
    riff::MainHeader header{};
    header.dwFlags = state.hasLegacyIndex ? riff::AVIF_HASINDEX : 0;
    header.dwStreams = state.streamCount;
    uint64_t totalBytes = 0;
    for (uint32_t i = 0; i < state.streamCount; ++i) {
        const AviStream& stream = *state.streams[i];
        totalBytes += stream.Bytes();
        // Takes the largest of the declared sizes and the chunks really stored, so a stream that
        // declared too little still gets a sufficient value.
        header.dwSuggestedBufferSize = std::max(
            {header.dwSuggestedBufferSize, stream.Info().dwSuggestedBufferSize, stream.LargestChunk()});
    }
    const AviStream* video = FirstVideoStream(state);
    // The timing, frame count and picture size below come from the video stream. They stay 0
    // without one, and a zero rate or scale must not reach the divisions.
    if (video == nullptr || video->Info().dwRate == 0 || video->Info().dwScale == 0)
        return header;
    const AVISTREAMINFOW& info = video->Info();
    const double framePeriod = double(info.dwScale) / double(info.dwRate);
    // Scale 1 and rate 25 give a period of 0.04 seconds, stored as 40000.
    header.dwMicroSecPerFrame = Clamp32(framePeriod * 1e6);
    // Counts the first RIFF part only; the odml header carries the count for the whole file.
    header.dwTotalFrames = video->FirstPartChunks();
    header.dwWidth = uint32_t(std::max(0, info.rcFrame.right - info.rcFrame.left));
    header.dwHeight = uint32_t(std::max(0, info.rcFrame.bottom - info.rcFrame.top));
    // Uses the chunks of all parts, to match totalBytes: 250 chunks at 0.04 seconds last 10
    // seconds, so 5000000 bytes give 500000 per second. Before the first chunk the rate stays 0.
    const double seconds = double(video->Chunks()) * framePeriod;
    if (seconds > 0)
        header.dwMaxBytesPerSec = Clamp32(double(totalBytes) / seconds);
    return header;
}

riff::StreamHeader MakeStreamHeader(const AviStream& stream)
{
    const AVISTREAMINFOW& info = stream.Info();
    riff::StreamHeader header{};
    header.fccType = info.fccType;
    header.fccHandler = info.fccHandler;
    header.dwFlags = info.dwFlags;
    header.wPriority = info.wPriority;
    header.wLanguage = info.wLanguage;
    header.dwInitialFrames = info.dwInitialFrames;
    header.dwScale = info.dwScale;
    header.dwRate = info.dwRate;
    header.dwStart = info.dwStart;
    header.dwLength = stream.Length();
    header.dwSuggestedBufferSize = info.dwSuggestedBufferSize;
    header.dwQuality = info.dwQuality;
    header.dwSampleSize = info.dwSampleSize;
    header.rcFrame[0] = Clamp16(info.rcFrame.left);
    header.rcFrame[1] = Clamp16(info.rcFrame.top);
    header.rcFrame[2] = Clamp16(info.rcFrame.right);
    header.rcFrame[3] = Clamp16(info.rcFrame.bottom);
    return header;
}

// The super index once the stream has an indexed part; until then JUNK of
// the same size, so that the file stays a plain AVI.
void PutSuperIndex(RegionWriter& out, const AviStream& stream)
{
    constexpr uint32_t kEntriesSize = AviStream::kSuperIndexEntries * sizeof(riff::SuperIndexEntry);
    const uint32_t used = stream.SuperIndexSize();
    // The chunk size covers all entry slots, used or not; the index header holds the used count.
    out.Put(riff::ChunkHeader{used > 0 ? riff::kSuperIndex : riff::kJunk,
                              uint32_t(sizeof(riff::IndexHeader)) + kEntriesSize});
    out.Put(riff::IndexHeader{4, 0, riff::AVI_INDEX_OF_INDEXES, used, stream.ChunkId(), 0, 0});
    out.PutBytes(stream.SuperIndex(), used * sizeof(riff::SuperIndexEntry));
    out.Skip(kEntriesSize - used * sizeof(riff::SuperIndexEntry));
}

void PutStreamList(RegionWriter& out, const AviStream& stream)
{
    const size_t list = out.BeginList(riff::kList, riff::kStreamList);
    out.Put(riff::ChunkHeader{riff::kStreamHeader, sizeof(riff::StreamHeader)});
    out.Put(MakeStreamHeader(stream));
    out.Put(riff::ChunkHeader{riff::kStreamFormat, stream.FormatSize()});
    out.PutBytes(stream.Format(), stream.FormatSize());
    // Chunks start at even offsets, but the pad byte is not part of the size: a 41-byte format
    // declares 41 and takes 42.
    out.Skip(stream.FormatSize() & 1);
    PutSuperIndex(out, stream);
    out.EndList(list);
}

// The odml list with the whole file's frame count; JUNK while the file has
// one RIFF part.
void PutOdml(RegionWriter& out, const AviHeaderState& state)
{
    const AviStream* video = FirstVideoStream(state);
    riff::OdmlHeader odml{};
    odml.dwTotalFrames = video != nullptr ? uint32_t(std::min<uint64_t>(video->Chunks(), UINT32_MAX)) : 0;
    // As JUNK, the list type simply becomes the first four payload bytes, so both forms have the
    // same length.
    const size_t list = out.BeginList(state.isOpenDml ? riff::kList : riff::kJunk, riff::kOdmlList);
    out.Put(riff::ChunkHeader{riff::kOdmlHeader, sizeof odml});
    out.Put(odml);
    out.EndList(list);
}

}  // namespace

void AviHeaderRegion::Build(const AviHeaderState& state, uint8_t* out)
{
    // Skipped pad bytes, free index slots and the filler rely on this clearing, as the buffer may
    // hold an earlier build.
    std::memset(out, 0, kSize);
    RegionWriter writer(out);
    writer.Put(riff::ListHeader{riff::kRiff, state.riffSize, riff::kAvi});
    const size_t headerList = writer.BeginList(riff::kList, riff::kHeaderList);
    writer.Put(riff::ChunkHeader{riff::kMainHeader, sizeof(riff::MainHeader)});
    writer.Put(MakeMainHeader(state));
    for (uint32_t i = 0; i < state.streamCount; ++i)
        PutStreamList(writer, *state.streams[i]);
    PutOdml(writer, state);
    writer.EndList(headerList);
    // Makes the movi list header end exactly at kSize. The subtraction cannot wrap while there are
    // at most kMaxStreams streams with formats up to kMaxFormatSize, since the region size allows
    // for those.
    const size_t filler = kMovieListOffset - writer.Position() - sizeof(riff::ChunkHeader);
    writer.Put(riff::ChunkHeader{riff::kJunk, uint32_t(filler)});
    writer.Skip(filler);
    writer.Put(riff::ListHeader{riff::kList, state.moviSize, riff::kMovieList});
}

}  // namespace platform::avi
