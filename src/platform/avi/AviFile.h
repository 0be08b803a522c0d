// An AVI file being written. Chunks go into the movi list in call order;
// the first RIFF part ends with an idx1 index, and a file that outgrows the
// switch size goes on in AVIX parts, each with ix## standard indexes that the
// super indexes in the header point to (OpenDML). The header counts and sizes
// on disk are refreshed from time to time, so that whatever was written up to
// the last refresh stays readable if the writer dies.
//
// A file and its streams are used by one thread at a time.
#pragma once

#include "AviHeaderRegion.h"
#include "AviOutputFile.h"
#include "AviRecords.h"
#include "AviStream.h"
#include "AviWriteOptions.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::avi {

class AviFile {
public:
    // The largest chunk: its size field keeps bit 31 for the key-frame flag.
    static constexpr uint32_t kMaxChunkSize = 0x7FFF0000u;
    static constexpr uint64_t kMaxSwitchSize = uint64_t(1) << 31;

    // Creates (or replaces) the file and writes an empty AVI into it.
    static int32_t Create(const char* path, const AviWriteOptions& options, AviFile** file);

    int32_t CreateStream(const AVISTREAMINFOW& info, AviStream** stream);
    // Sets the stream's format; only before its first chunk, at position 0.
    int32_t SetFormat(AviStream& stream, int32_t position, const void* format, int32_t size);
    // Appends one chunk to the stream (flags: AVIIF_KEYFRAME or 0).
    int32_t Write(AviStream& stream, const void* data, int32_t bytes, uint32_t flags);

    // The file is referenced by its own handle and by every stream not yet
    // released; when the last reference goes, the file is completed on disk
    // and this object deleted. Each returns the references left.
    uint32_t ReleaseFile();
    uint32_t ReleaseStream(AviStream& stream);

    // errno of the latest failed write.
    int LastError() const { return m_output.LastError(); }

    AviFile(const AviFile&) = delete;
    AviFile& operator=(const AviFile&) = delete;

private:
    // A closed AVIX part, for rewriting its headers.
    struct LaterPart {
        uint64_t start;
        uint32_t riffSize;
        uint32_t moviSize;
    };

    // Deletes a file that never got to its caller.
    struct Discard {
        void operator()(AviFile* file) const { delete file; }
    };

    explicit AviFile(const AviWriteOptions& options);
    ~AviFile() = default;

    int32_t Start(const char* path);
    uint32_t Release();
    bool StartNextPartIfFull(uint32_t chunkBytes);
    uint64_t IndexSpaceWithOneMore() const;
    bool EndPart(bool fileComplete);
    void RecordEndedPart(bool first, uint64_t movieEnd);
    void EndStreamParts(bool first);
    bool AppendStandardIndex(AviStream& stream);
    bool AppendLegacyIndex();
    bool BeginLaterPart();
    void WriteLaterPartHeader(uint64_t start, uint32_t riffSize, uint32_t moviSize);
    void RefreshIfDue();
    bool Refresh();
    AviHeaderState HeaderState(uint64_t end) const;
    void WriteHeaderRegion();
    void Complete();

    AviWriteOptions m_options;
    uint64_t m_switchSize;
    AviOutputFile m_output;
    std::unique_ptr<uint8_t[]> m_region;  // the header region, built at each refresh

    std::array<std::unique_ptr<AviStream>, AviHeaderRegion::kMaxStreams> m_streams;
    std::array<const AviStream*, AviHeaderRegion::kMaxStreams> m_streamViews{};
    uint32_t m_streamCount = 0;
    uint32_t m_references = 1;
    bool m_fileReleased = false;

    // The RIFF part being written.
    uint32_t m_partNumber = 0;     // 0: the first, "AVI "; then "AVIX" parts
    uint64_t m_partStart = 0;      // its RIFF header
    uint64_t m_partMovieType = 0;  // its movi list type, where its offsets count from
    uint64_t m_partChunks = 0;

    // Standard-index offsets of the part being ended, per stream (0: none).
    std::array<uint64_t, AviHeaderRegion::kMaxStreams> m_endingIndexAt{};

    bool m_firstPartClosed = false;
    uint32_t m_firstRiffSize = 0;
    uint32_t m_firstMoviSize = 0;
    std::vector<LaterPart> m_laterParts;

    uint64_t m_refreshedEnd = 0;
    uint64_t m_refreshedAt = 0;
};

}  // namespace platform::avi
