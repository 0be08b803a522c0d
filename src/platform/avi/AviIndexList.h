// The index entries of one stream within one RIFF part: 8 bytes per chunk,
// kept in fixed blocks that are reused from part to part, so the list never
// copies entries and allocates only when it grows past its largest size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::avi {

class AviIndexList {
public:
    struct Entry {
        uint32_t offset;  // of the chunk header, from the part's movi list type
        uint32_t size;    // chunk data bytes; bit 31 set: not a key frame
    };
    static constexpr size_t kBlockEntries = 8192;

    // Makes room for one more entry; false when memory is short. After a
    // successful Reserve, Add cannot fail.
    bool Reserve();
    void Add(uint32_t offset, uint32_t sizeAndFlag);
    size_t Size() const { return m_size; }
    const Entry& At(size_t i) const { return m_blocks[i / kBlockEntries][i % kBlockEntries]; }
    // Forgets the entries and keeps the blocks.
    void Clear() { m_size = 0; }

private:
    std::vector<std::unique_ptr<Entry[]>> m_blocks;
    size_t m_size = 0;
};

}  // namespace platform::avi
