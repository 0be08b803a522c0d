/*
 * Finds the first three dots, then converts the four pieces between them. Both steps work on
 * lengths rather than on a NUL, so a field filled to its last byte can be read too.
 */
#include "control/ParseDottedQuad.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace control {

namespace {

constexpr size_t kGroupDigits = 3;

uint8_t ParseGroup(const char* group, size_t length) {
    // One byte more than is copied, so atoi finds a NUL: "1921" is read as 192.
    char digits[kGroupDigits + 1] = {};
    std::memcpy(digits, group, std::min(length, kGroupDigits));
    // A group of "300" becomes 300 - 256 = 44.
    return static_cast<uint8_t>(static_cast<unsigned>(std::atoi(digits)) & 0xFFu);
}

}  // namespace

uint32_t ParseDottedQuad(const char* text, size_t size) {
    if (text == nullptr) return 0;
    const size_t length = strnlen(text, size);
    size_t groupStart[4] = {0, 0, 0, 0};
    // The last group runs to the end of the text, so in "1.2.3.4.5" it is "4.5", which atoi reads
    // as 4.
    size_t groupEnd[4] = {0, 0, 0, length};
    size_t from = 0;
    for (int dot = 0; dot < 3; ++dot) {
        const void* found = std::memchr(text + from, '.', length - from);
        if (found == nullptr) return 0;
        const size_t at = static_cast<size_t>(static_cast<const char*>(found) - text);
        groupEnd[dot] = at;
        groupStart[dot + 1] = at + 1;
        from = at + 1;
    }
    uint8_t bytes[4];
    for (int g = 0; g < 4; ++g) bytes[g] = ParseGroup(text + groupStart[g], groupEnd[g] - groupStart[g]);
    uint32_t address = 0;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

}  // namespace control
