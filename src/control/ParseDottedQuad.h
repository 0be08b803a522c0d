// Dotted-quad text from the client to a 4-byte IPv4 address.
#pragma once

#include <cstddef>
#include <cstdint>

namespace control {

// Reads the text in `text` (a field of `size` bytes; the text ends at its
// first NUL or at the field's end) as four groups split by its first three
// dots. Each group is read from at most its first three characters as with
// atoi (leading blanks and a sign allowed, stops at the first non-digit) and
// keeps its low 8 bits. The result's bytes in memory are the groups in text
// order; text with fewer than three dots gives 0. Null text gives 0.
uint32_t ParseDottedQuad(const char* text, size_t size);

}  // namespace control
