// Walks an AVI file from its RIFF parts down through nested lists to single chunks and copies what
// it finds into one AviInspection. InspectAvi opens the file and runs an Inspector over it;
// WalkChildren steps through a byte range, Visit picks a handler by the enclosing list, and
// VisitList calls WalkChildren again for the lists it knows. The handlers add to the newest part
// or stream, so that entry has to exist before its children are walked. The first problem recorded
// ends the loops. The macro stands before the includes because it sets the width of off_t in the
// system headers.
#define _FILE_OFFSET_BITS 64

#include "platform/AviFileInspector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace avitest {

namespace {

// Borrows the descriptor and the result, both of which must outlive it. It closes nothing, and Run
// is meant for a fresh result.
class Inspector {
public:
    Inspector(int fd, AviInspection& result) : m_fd(fd), m_result(result) {}

    void Run()
    {
        uint64_t offset = 0;
        while (m_result.problem.empty() && offset + sizeof(riff::ListHeader) <= m_result.fileSize) {
            const auto header = Read<riff::ListHeader>(offset);
            // The size field leaves out the 8 bytes of id and size and the pad byte after odd
            // data. A part at 0 with size 101 therefore ends at 0 + 8 + 101 + 1 = 110.
            const uint64_t end = offset + 8 + header.size + (header.size & 1);
            if (header.id != riff::kRiff || end > m_result.fileSize)
                break;  // what follows is no complete part: trailing bytes
            // Recorded before the walk, since the movi handlers write to the last part and take
            // its index.
            m_result.parts.push_back(InspectedPart{offset, header.type, header.size, 0, 0});
            WalkChildren(offset + sizeof header, offset + 8 + header.size, Part::kTop);
            offset = end;
        }
        // The offset moves only to ends already checked against the file size, so this subtraction
        // cannot wrap below zero.
        m_result.trailingBytes = m_result.fileSize - offset;
        if (m_result.parts.empty() && m_result.problem.empty())
            Fail("no complete RIFF part");
    }

private:
    enum class Part { kTop, kHeaderList, kStreamList, kMovie };

    template <class Record>
    Record Read(uint64_t offset)
    {
        // Zeroed first, so that after a failed read the caller works on defined values until its
        // loop sees the problem.
        Record record{};
        ReadBytes(offset, &record, sizeof record);
        return record;
    }
    void ReadBytes(uint64_t offset, void* data, size_t length)
    {
        if (::pread(m_fd, data, length, off_t(offset)) != ssize_t(length))
            Fail("short read at " + std::to_string(offset));
    }
    void Fail(const std::string& problem)
    {
        // Later failures often follow from the first, so the first text is kept.
        if (m_result.problem.empty())
            m_result.problem = problem;
    }

    // Walks the chunks in [begin, end), where end leaves out the pad byte of the enclosing list.
    void WalkChildren(uint64_t begin, uint64_t end, Part where)
    {
        uint64_t position = begin;
        while (m_result.problem.empty() && position + sizeof(riff::ChunkHeader) <= end) {
            const auto chunk = Read<riff::ChunkHeader>(position);
            const uint64_t dataStart = position + sizeof chunk;
            // Checked before Visit, so the handlers get only chunks whose data lies inside the
            // container. The pad byte is not part of the check: a last odd chunk may end exactly
            // at the list's end.
            if (dataStart + chunk.size > end) {
                Fail(FourCCText(chunk.id) + " at " + std::to_string(position) + " runs past its list");
                return;
            }
            Visit(chunk, position, where);
            position = dataStart + chunk.size + (chunk.size & 1);
        }
        // Fewer than 8 bytes are left here, too few for a chunk header. With position 96 and end
        // 100, 4 bytes are stray; at the top level of a part they are let pass.
        if (m_result.problem.empty() && position < end && where != Part::kTop)
            Fail("stray bytes at " + std::to_string(position));
    }

    void Visit(const riff::ChunkHeader& chunk, uint64_t position, Part where)
    {
        const uint64_t data = position + sizeof chunk;
        // A list is told apart by its type, the first 4 bytes of its data, whatever list encloses
        // it. Its children start after that type.
        if (chunk.id == riff::kList) {
            VisitList(Read<uint32_t>(data), data + 4, data + chunk.size, position);
            return;
        }
        switch (where) {
        case Part::kTop:
            if (chunk.id == riff::kLegacyIndex)
                ReadLegacyIndex(data, chunk.size);
            break;
        case Part::kHeaderList:
            if (chunk.id == riff::kMainHeader) {
                m_result.hasMainHeader = true;
                m_result.mainHeader = Read<riff::MainHeader>(data);
            } else if (chunk.id == riff::kJunk && chunk.size >= 4 && Read<uint32_t>(data) == riff::kOdmlList) {
                // JUNK counts as the room kept for OpenDML only if its data starts with the odml
                // list type; other JUNK is plain padding.
                m_result.odmlId = riff::kJunk;
            }
            break;
        case Part::kStreamList:
            VisitStreamChunk(chunk, data);
            break;
        case Part::kMovie:
            VisitMovieChunk(chunk, position);
            break;
        }
    }

    void VisitList(uint32_t type, uint64_t begin, uint64_t end, uint64_t position)
    {
        if (type == riff::kHeaderList) {
            WalkChildren(begin, end, Part::kHeaderList);
        } else if (type == riff::kStreamList) {
            // Every stream list opens a new entry, which VisitStreamChunk then fills through
            // back().
            m_result.streams.emplace_back();
            WalkChildren(begin, end, Part::kStreamList);
        } else if (type == riff::kOdmlList) {
            m_result.odmlId = riff::kList;
            // Skips the header of the list's first child to reach the record inside it.
            m_result.odml = Read<riff::OdmlHeader>(begin + sizeof(riff::ChunkHeader));
        } else if (type == riff::kMovieList) {
            InspectedPart& part = m_result.parts.back();
            // Points at the list type, 8 bytes past the list header, the base from which the idx1
            // offsets count. Measured from there, movieSize equals the list's own size field.
            part.movieType = position + 8;
            part.movieSize = uint32_t(end - part.movieType);
            WalkChildren(begin, end, Part::kMovie);
        }
    }

    void VisitStreamChunk(const riff::ChunkHeader& chunk, uint64_t data)
    {
        InspectedStream& stream = m_result.streams.back();
        if (chunk.id == riff::kStreamHeader) {
            stream.header = Read<riff::StreamHeader>(data);
        } else if (chunk.id == riff::kStreamFormat) {
            stream.format.resize(chunk.size);
            ReadBytes(data, stream.format.data(), chunk.size);
        } else if (stream.indexChunkId == 0) {
            // Takes the first chunk that is neither header nor format; the zero test makes later
            // ones pass unread.
            stream.indexChunkId = chunk.id;
            if (chunk.id == riff::kSuperIndex) {
                stream.superIndex = Read<riff::IndexHeader>(data);
                stream.superEntries.resize(stream.superIndex.nEntriesInUse);
                ReadBytes(data + sizeof(riff::IndexHeader), stream.superEntries.data(),
                          stream.superEntries.size() * sizeof(riff::SuperIndexEntry));
            }
        }
    }

    void VisitMovieChunk(const riff::ChunkHeader& chunk, uint64_t position)
    {
        const size_t part = m_result.parts.size() - 1;
        // The low 16 bits hold the first two characters of the id. Comparing just those leaves out
        // the stream number, so index chunks of different streams match alike.
        if ((chunk.id & 0xFFFF) == (riff::StandardIndexId(0) & 0xFFFF)) {
            InspectedStandardIndex index;
            index.id = chunk.id;
            index.offset = position;
            index.chunkSize = chunk.size + uint32_t(sizeof chunk);
            index.header = Read<riff::IndexHeader>(position + sizeof chunk);
            index.entries.resize(index.header.nEntriesInUse);
            ReadBytes(position + sizeof chunk + sizeof(riff::IndexHeader), index.entries.data(),
                      index.entries.size() * sizeof(riff::StandardIndexEntry));
            index.part = part;
            m_result.standardIndexes.push_back(std::move(index));
            return;
        }
        m_result.chunks.push_back(InspectedChunk{chunk.id, position, chunk.size, part});
    }

    void ReadLegacyIndex(uint64_t data, uint32_t size)
    {
        // Set even for an index with no entries, so that an empty index differs from an absent
        // one.
        m_result.hasLegacyIndex = true;
        // The division drops an incomplete entry at the end: 40 bytes of 16-byte entries give 2.
        m_result.legacyIndex.resize(size / sizeof(riff::LegacyIndexEntry));
        ReadBytes(data, m_result.legacyIndex.data(), m_result.legacyIndex.size() * sizeof(riff::LegacyIndexEntry));
    }

    int m_fd;
    AviInspection& m_result;
};

}  // namespace

std::vector<InspectedChunk> AviInspection::ChunksOf(uint32_t id) const
{
    std::vector<InspectedChunk> selected;
    for (const InspectedChunk& chunk : chunks)
        if (chunk.id == id)
            selected.push_back(chunk);
    return selected;
}

// A file that cannot be opened gives a result with only the problem set. The size is taken once,
// so the walk stays within the length the file had at that moment.
AviInspection InspectAvi(const std::string& path)
{
    AviInspection result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.problem = "cannot open " + path;
        return result;
    }
    struct stat status {};
    ::fstat(fd, &status);
    result.fileSize = uint64_t(status.st_size);
    Inspector(fd, result).Run();
    ::close(fd);
    return result;
}

// The first character sits in the lowest byte, so 0x63643030 gives "00dc".
std::string FourCCText(uint32_t code)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[size_t(i)] = char((code >> (8 * i)) & 0xFF);
    return text;
}

}  // namespace avitest
