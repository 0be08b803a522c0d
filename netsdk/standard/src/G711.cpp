/*
 * Converts mu-law bytes to A-law by looking them up in a table built on first use. Each entry is
 * made by decoding the mu-law code to a linear value and encoding that as A-law, so the conversion
 * itself does no arithmetic per sample.
 */
#include "G711.h"

#include <array>
#include <cstdlib>

namespace standard {

namespace {

// A-law code of a 16-bit linear magnitude and a sign, in segments of doubling step
// (ITU-T G.711). The sign is the code's own, so that mu-law's -0 stays negative.
uint8_t EncodeALaw(int magnitude, bool negative) {
    int value = negative ? (magnitude >> 3) - 1 : magnitude >> 3;
    if (value < 0) value = 0;
    if (value > 0xFFF) value = 0xFFF;
    int segment = 0;
    // Finds the segment by doubling the limit: 0x1F, 0x3F, 0x7F and so on. A value of 16 stays in
    // segment 0, 4015 ends in segment 7.
    for (int limit = 0x1F; value > limit && segment < 7; limit = (limit << 1) | 1) ++segment;
    const int mantissa = segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
    return static_cast<uint8_t>(((negative ? 0x00 : 0x80) | (segment << 4) | mantissa) ^ 0x55);
}

const std::array<uint8_t, 256>& Table() {
    // A local static is built once, even when several threads come here first together.
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> built{};
        for (int code = 0; code < 256; ++code) {
            const int linear = DecodeMuLaw(static_cast<uint8_t>(code));
            // The sign comes from the code because 0x7F and 0xFF both decode to 0; they become
            // 0x55 and 0xD5.
            built[static_cast<size_t>(code)] = EncodeALaw(linear < 0 ? -linear : linear, (code & 0x80) == 0);
        }
        return built;
    }();
    return table;
}

}  // namespace

int16_t DecodeMuLaw(uint8_t code) {
    const int value = ~code & 0xFF;
    const int exponent = (value >> 4) & 0x07;
    const int mantissa = value & 0x0F;
    // Code 0xEF inverts to 0x10, exponent 1 and mantissa 0: (0x84 << 1) - 0x84 = 132.
    const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
    return static_cast<int16_t>((value & 0x80) ? -magnitude : magnitude);
}

int16_t DecodeALaw(uint8_t code) {
    const int value = code ^ 0x55;
    const int exponent = (value >> 4) & 0x07;
    const int mantissa = value & 0x0F;
    int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return static_cast<int16_t>((value & 0x80) ? magnitude : -magnitude);
}

uint8_t MuLawToALaw(uint8_t sample) { return Table()[sample]; }

void ConvertMuLawToALaw(const uint8_t* in, size_t length, uint8_t* out) {
    const auto& table = Table();
    // `in` and `out` may be the same buffer, as each byte is read before its place is written.
    for (size_t i = 0; i < length; ++i) out[i] = table[in[i]];
}

}  // namespace standard
