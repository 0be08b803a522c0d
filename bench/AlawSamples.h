// A-law test bytes shared by the expansion benchmark and the A-law tool:
// every one of the 256 codes first, then pseudo-random codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

inline std::vector<uint8_t> AlawSamples(size_t count) {
    std::vector<uint8_t> codes(count);
    uint32_t state = 0x9E3779B9u;
    for (size_t i = 0; i < count; ++i) {
        if (i < 256) {
            codes[i] = static_cast<uint8_t>(i);
            continue;
        }
        state ^= state << 13;  // xorshift32
        state ^= state >> 17;
        state ^= state << 5;
        codes[i] = static_cast<uint8_t>(state >> 24);
    }
    return codes;
}

}  // namespace bench
