// Channel names from the device's ANSI code page to the client's UTF-8.
#pragma once

#include <cstddef>

namespace platform {
class AnsiCodePage;
}

namespace control {

constexpr size_t kAnsiNameSize = 64;   // one name of the device's record
constexpr size_t kUtf8NameSize = 128;  // the client's text field

// Writes the UTF-8 form of the text in `ansi` (a field of kAnsiNameSize bytes;
// the text ends at its first NUL or at the field's end) into `utf8` (a field
// of kUtf8NameSize bytes), NUL-terminated. Of `utf8`, the first 2n + 2 bytes
// (n = text length) are cleared and the rest are left as they were.
//
// Bytes below 0x80 are copied; a byte from 0x80 up starts a character of the
// code page, converted as AnsiCodePage::NextCharacter finds it: a pair with
// the next byte of the text (a NUL when it is the text's last byte), and on
// Windows one byte for a single-byte character. Nothing is read outside the
// field; a text whose UTF-8 form does not fit the field (only single-byte
// characters can give that) ends after the last whole character that fits.
void ToUtf8(platform::AnsiCodePage& codePage, const char* ansi, char* utf8);

// The same with a converter for the locale in force now.
void ToUtf8(const char* ansi, char* utf8);

}  // namespace control
