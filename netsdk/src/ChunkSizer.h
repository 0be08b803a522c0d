// Picks the size of each delivered chunk at random within bounds, as a
// network delivers data in pieces unrelated to frames. Seeded per stream, so
// a stream's chunking can be reproduced.
#pragma once

#include <cstdint>
#include <random>

namespace netsdk {

class ChunkSizer {
public:
    explicit ChunkSizer(uint32_t seed) : m_random(seed) {}

    uint32_t Next(uint32_t least, uint32_t most) {
        return std::uniform_int_distribution<uint32_t>(least, most)(m_random);
    }

private:
    std::minstd_rand m_random;
};

}  // namespace netsdk
