/*
 * Converts UTF-8 text to a code page given by its iconv name, using the Windows conversion calls.
 * The name is resolved to a number through a table or its own digits, then the text goes through
 * UTF-16 in two steps, each measured before it is written. Unknown names, malformed UTF-8 and
 * characters the target lacks all give nothing.
 */
#include "SimCodePage.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace netsdk {

namespace {

struct NamedCodePage {
    const char* name;
    UINT codePage;
};

// The iconv names device files use, by their Windows code pages.
const NamedCodePage kCodePages[] = {
    {"GBK", 936},          {"GB2312", 936},     {"EUC-CN", 936},      {"BIG5", 950},
    {"SHIFT_JIS", 932},    {"SJIS", 932},       {"EUC-KR", 949},      {"UHC", 949},
    {"UTF-8", CP_UTF8},    {"UTF8", CP_UTF8},   {"ISO-8859-1", 28591}, {"LATIN1", 28591},
    {"ASCII", 20127},      {"US-ASCII", 20127}, {"GB18030", 54936},
};

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// "CP936" and "WINDOWS-1252" name their code page by number.
UINT CodePageNumber(const std::string& name) {
    for (const char* prefix : {"CP", "WINDOWS-"}) {
        const size_t length = std::strlen(prefix);
        // A bare prefix such as "CP" has no number to read and is passed over.
        if (name.compare(0, length, prefix) != 0 || name.size() == length) continue;
        char* end = nullptr;
        const unsigned long number = std::strtoul(name.c_str() + length, &end, 10);
        // The digits must run to the end of the name: "CP936" gives 936, while "CP936X" stops at
        // the X and ends as 0, the mark of an unknown name.
        if (*end == '\0' && number > 0 && number < 65536) return static_cast<UINT>(number);
    }
    return 0;
}

UINT CodePageOf(const std::string& iconvName) {
    // The table and the prefixes are in capitals, so "gbk" is found as "GBK".
    const std::string name = Upper(iconvName);
    for (const NamedCodePage& known : kCodePages)
        if (name == known.name) return known.codePage;
    return CodePageNumber(name);
}

}  // namespace

std::optional<std::string> FromUtf8(const std::string& codePage, const std::string& utf8) {
    const UINT target = CodePageOf(codePage);
    if (target == 0 || !::IsValidCodePage(target)) return std::nullopt;
    // MultiByteToWideChar reports a length of 0 as a failure, so empty text is answered before it.
    if (utf8.empty()) return std::string();
    const int length = static_cast<int>(utf8.size());
    const int units = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::vector<wchar_t> wide(static_cast<size_t>(units));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), units);

    // A character the code page cannot hold fails the conversion, as iconv
    // does, instead of becoming a default character.
    const bool utf8Target = target == CP_UTF8 || target == 54936;
    const DWORD flags = utf8Target ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    // WideCharToMultiByte refuses a used-default pointer for UTF-8 and 54936; there
    // WC_ERR_INVALID_CHARS does the checking.
    BOOL* usedDefaultOut = utf8Target ? nullptr : &usedDefault;
    const int bytes = ::WideCharToMultiByte(target, flags, wide.data(), units, nullptr, 0, nullptr, usedDefaultOut);
    // The measuring call already reports a default character, so nothing is allocated for text
    // that cannot be held.
    if (bytes <= 0 || usedDefault) return std::nullopt;
    std::string output(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(target, flags, wide.data(), units, output.data(), bytes, nullptr, usedDefaultOut);
    return output;
}

}  // namespace netsdk
