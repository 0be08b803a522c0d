/*
 * Grows the list by whole blocks and fills them in order; Add does no bounds check and relies on
 * Reserve.
 */
#include "AviIndexList.h"

#include <new>
#include <utility>

namespace platform::avi {

bool AviIndexList::Reserve()
{
    if (m_size < m_blocks.size() * kBlockEntries)
        return true;
    try {
        // Owned before the push_back, so the block is freed if the vector cannot grow.
        std::unique_ptr<Entry[]> block(new Entry[kBlockEntries]);
        m_blocks.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void AviIndexList::Add(uint32_t offset, uint32_t sizeAndFlag)
{
    Entry& entry = m_blocks[m_size / kBlockEntries][m_size % kBlockEntries];
    entry.offset = offset;
    entry.size = sizeAndFlag;
    ++m_size;
}

}  // namespace platform::avi
