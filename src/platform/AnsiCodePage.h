// Text of the process's ANSI code page, converted to UTF-16: on Windows with
// MultiByteToWideChar, elsewhere with iconv. The code page is, unless
// PEXA_DEVICE_CHARSET names another one, the process's ANSI code page on
// Windows and the character set of the current LC_CTYPE locale
// (nl_langinfo(CODESET)) elsewhere. The variable holds a character set's
// name (GBK, BIG5, UTF-8, ...) or a Windows code-page number (936 for CP936);
// it is read once per process, at the first conversion; a name the system
// does not know leaves the default.
#pragma once

#include <cstddef>

namespace platform {

class AnsiCodePage {
public:
    // Opens a converter for the device text's character set: the one
    // PEXA_DEVICE_CHARSET names, else the locale's in force now.
    AnsiCodePage();
    ~AnsiCodePage();
    AnsiCodePage(const AnsiCodePage&) = delete;
    AnsiCodePage& operator=(const AnsiCodePage&) = delete;

    // Converts the two bytes as one piece of text and returns the first
    // UTF-16 unit of the result. Bytes that do not form a character of the
    // code page give U+FFFD; a result that is the NUL character gives 0.
    char16_t FirstUnitOfPair(char lead, char trail);

    // The character that starts `text` (`available` bytes, at least one,
    // the first from 0x80 up): returns its first UTF-16 unit, as
    // FirstUnitOfPair does, and sets `consumed` to the bytes it takes. On
    // Windows the code page decides: one byte in a single-byte code page
    // and for a byte that is no lead byte of a double-byte one, two for a
    // lead byte, the conversion's own count in code pages of longer
    // sequences (UTF-8). Elsewhere it is always a pair, the second byte a
    // NUL when `available` is 1.
    char16_t NextCharacter(const char* text, size_t available, size_t& consumed);

    static constexpr char16_t kReplacement = u'\uFFFD';

private:
    void* m_converter;  // the iconv descriptor, (iconv_t)-1 when the character set is unknown; unused on Windows
};

}  // namespace platform
