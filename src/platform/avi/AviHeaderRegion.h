// The start of an AVI file, up to and including the header of the first movi
// list: the RIFF header, hdrl (avih, one strl per stream with strh, strf and
// a super index or the room for one, the odml list or the room for it) and a
// JUNK filler. Its size is fixed, so that streams created after data has
// been written still fit, and the whole region is rewritten to bring its
// counts and sizes up to date.
#pragma once

#include "AviStream.h"
#include "RiffLayout.h"

#include <cstdint>

namespace platform::avi {

struct AviHeaderState {
    uint32_t riffSize;  // of the first RIFF part
    uint32_t moviSize;  // of its movi list
    bool hasLegacyIndex;
    bool isOpenDml;  // more than one RIFF part
    const AviStream* const* streams;
    uint32_t streamCount;
};

class AviHeaderRegion {
public:
    static constexpr uint32_t kMaxStreams = 4;

private:
    static constexpr uint64_t kStreamListSpace = sizeof(riff::ListHeader) +
        sizeof(riff::ChunkHeader) + sizeof(riff::StreamHeader) +
        sizeof(riff::ChunkHeader) + AviStream::kMaxFormatSize + sizeof(riff::ChunkHeader) +
        sizeof(riff::IndexHeader) + AviStream::kSuperIndexEntries * sizeof(riff::SuperIndexEntry);
    static constexpr uint64_t kOdmlSpace =
        sizeof(riff::ListHeader) + sizeof(riff::ChunkHeader) + sizeof(riff::OdmlHeader);
    static constexpr uint64_t kLeastSize = 2 * sizeof(riff::ListHeader) + sizeof(riff::ChunkHeader) +
        sizeof(riff::MainHeader) + kMaxStreams * kStreamListSpace + kOdmlSpace +
        sizeof(riff::ChunkHeader) + sizeof(riff::ListHeader);

public:
    // Bytes of the region, the movi list header included (4 KiB multiple).
    static constexpr uint64_t kSize = (kLeastSize + 4095) / 4096 * 4096;
    static constexpr uint64_t kMovieListOffset = kSize - sizeof(riff::ListHeader);
    // Where idx1 offsets count from: the movi list's type.
    static constexpr uint64_t kMovieTypeOffset = kMovieListOffset + 8;

    // Writes the region (kSize bytes) into `out`.
    static void Build(const AviHeaderState& state, uint8_t* out);
};

}  // namespace platform::avi
