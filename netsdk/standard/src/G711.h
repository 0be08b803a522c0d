// G.711: mu-law samples converted to A-law by a 256-entry table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace standard {

uint8_t MuLawToALaw(uint8_t sample);
void ConvertMuLawToALaw(const uint8_t* in, size_t length, uint8_t* out);

// The linear values (16-bit) of the codes, for tests.
int16_t DecodeMuLaw(uint8_t code);
int16_t DecodeALaw(uint8_t code);

}  // namespace standard
