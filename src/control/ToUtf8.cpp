#include "control/ToUtf8.h"

#include "platform/AnsiCodePage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace control {

namespace {

// Each step reads one ASCII byte (one byte out) or a pair (at most three
// out); a lead byte at the end reads one byte and writes at most three. Only
// single-byte characters (one byte in, up to three out) can give more, and
// those stop at the last whole character that fits.
static_assert(kAnsiNameSize / 2 * 3 + 3 + 1 <= kUtf8NameSize, "a converted name of pairs fits the field");

size_t Utf8Length(char16_t unit) {
    if (unit == 0) return 0;
    if (unit < 0x80) return 1;
    return unit < 0x800 ? 2 : 3;
}

size_t AppendUtf8(char16_t unit, char* out) {
    if (unit == 0) return 0;
    if (unit < 0x80) {
        out[0] = static_cast<char>(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[0] = static_cast<char>(0xC0 | (unit >> 6));
        out[1] = static_cast<char>(0x80 | (unit & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (unit >> 12));
    out[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (unit & 0x3F));
    return 3;
}

}  // namespace

void ToUtf8(platform::AnsiCodePage& codePage, const char* ansi, char* utf8) {
    const size_t length = strnlen(ansi, kAnsiNameSize);
    std::memset(utf8, 0, std::min(2 * length + 2, kUtf8NameSize));
    size_t written = 0;
    for (size_t i = 0; i < length;) {
        size_t consumed = 1;
        const auto byte = static_cast<uint8_t>(ansi[i]);
        const char16_t unit = byte < 0x80 ? char16_t{byte} : codePage.NextCharacter(ansi + i, length - i, consumed);
        // Room for the character and the terminating NUL.
        if (written + Utf8Length(unit) >= kUtf8NameSize) break;
        written += AppendUtf8(unit, utf8 + written);
        i += consumed;
    }
    utf8[written] = '\0';
}

void ToUtf8(const char* ansi, char* utf8) {
    platform::AnsiCodePage codePage;
    ToUtf8(codePage, ansi, utf8);
}

}  // namespace control
