// G.711 A-law expansion: each A-law byte becomes one 16-bit linear sample
// (0xD5 gives 8, 0x55 gives -8, magnitudes up to 32,256).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace alaw {

constexpr int16_t ExpandOne(uint8_t code)
{
    const int value = code ^ 0x55;  // even bits are sent inverted
    const int segment = (value >> 4) & 0x07;
    int magnitude = ((value & 0x0F) << 4) + 8;
    if (segment > 0)
        magnitude = (magnitude + 0x100) << (segment - 1);
    return int16_t((value & 0x80) != 0 ? magnitude : -magnitude);
}

constexpr std::array<int16_t, 256> MakeTable()
{
    std::array<int16_t, 256> table{};
    for (size_t code = 0; code < table.size(); ++code)
        table[code] = ExpandOne(uint8_t(code));
    return table;
}

inline constexpr std::array<int16_t, 256> kExpansion = MakeTable();

static_assert(kExpansion[0xD5] == 8 && kExpansion[0x55] == -8, "A-law expansion");
static_assert(kExpansion[0xAA] == 32256 && kExpansion[0x2A] == -32256, "A-law expansion");

// Expands `length` bytes into `samples` (room for `length` samples).
inline void Expand(const uint8_t* codes, size_t length, int16_t* samples)
{
    for (size_t i = 0; i < length; ++i)
        samples[i] = kExpansion[codes[i]];
}

}  // namespace alaw
