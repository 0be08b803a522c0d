// Text of the process's ANSI code page, converted to UTF-16 with iconv. The
// code page is the character set of the current LC_CTYPE locale
// (nl_langinfo(CODESET)), unless PEXA_DEVICE_CHARSET names another one: a
// character set iconv knows (GBK, BIG5, UTF-8, ...) or a Windows code-page
// number (936 for CP936). The variable is read once per process, at the first
// conversion; a name iconv does not know leaves the locale's character set.
#pragma once

#include <iconv.h>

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

    static constexpr char16_t kReplacement = u'\uFFFD';

private:
    iconv_t m_converter;  // (iconv_t)-1 when the character set is unknown
};

}  // namespace platform
