// Text of the process's ANSI code page, converted to UTF-16: on Windows with
// MultiByteToWideChar(CP_ACP), elsewhere with iconv from the character set of
// the current LC_CTYPE locale (nl_langinfo(CODESET)).
#pragma once

namespace platform {

class AnsiCodePage {
public:
    // Opens a converter for the locale in force now.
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
    void* m_converter;  // the iconv descriptor, (iconv_t)-1 when the locale's character set is unknown
};

}  // namespace platform
