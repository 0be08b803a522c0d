// Reads back the structure of an AVI file: its RIFF parts, headers, data
// chunks and indexes, and notes the first structural problem it meets
// (sizes past their container, missing lists).
#pragma once

#include "platform/avi/RiffLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace avitest {

namespace riff = platform::avi::riff;

struct InspectedStream {
    riff::StreamHeader header{};
    std::vector<uint8_t> format;
    uint32_t indexChunkId = 0;  // of the chunk after strf: indx, or JUNK keeping its room
    riff::IndexHeader superIndex{};
    std::vector<riff::SuperIndexEntry> superEntries;  // those in use
};

struct InspectedPart {
    uint64_t offset = 0;
    uint32_t form = 0;  // "AVI " or "AVIX"
    uint32_t size = 0;
    uint64_t movieType = 0;  // offset of its movi list's type
    uint32_t movieSize = 0;
};

struct InspectedChunk {
    uint32_t id = 0;
    uint64_t offset = 0;  // of its header
    uint32_t size = 0;
    size_t part = 0;
};

struct InspectedStandardIndex {
    uint32_t id = 0;
    uint64_t offset = 0;  // of its header
    uint32_t chunkSize = 0;  // header included
    riff::IndexHeader header{};
    std::vector<riff::StandardIndexEntry> entries;
    size_t part = 0;
};

struct AviInspection {
    std::string problem;  // empty when the structure is sound
    uint64_t fileSize = 0;
    uint64_t trailingBytes = 0;  // after the last complete RIFF part (a writer that died)
    bool hasMainHeader = false;
    riff::MainHeader mainHeader{};
    std::vector<InspectedStream> streams;
    uint32_t odmlId = 0;  // LIST once the file is OpenDML, JUNK keeping the room before
    riff::OdmlHeader odml{};
    std::vector<InspectedPart> parts;
    std::vector<InspectedChunk> chunks;  // data chunks of all movi lists, in file order
    std::vector<InspectedStandardIndex> standardIndexes;
    bool hasLegacyIndex = false;
    std::vector<riff::LegacyIndexEntry> legacyIndex;

    std::vector<InspectedChunk> ChunksOf(uint32_t id) const;
};

AviInspection InspectAvi(const std::string& path);

std::string FourCCText(uint32_t code);

}  // namespace avitest
