#include "platform/AnsiCodePage.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

// Code pages of the common character-set names; CPnnn and WINDOWS-nnn name
// code page nnn.
struct NamedCodePage {
    const char* name;
    UINT codePage;
};
const NamedCodePage kNamedCodePages[] = {
    {"GBK", 936},     {"GB2312", 936},  {"CP936", 936},     {"BIG5", 950},  {"BIG-5", 950},
    {"EUC-KR", 949},  {"EUCKR", 949},   {"SHIFT_JIS", 932}, {"SJIS", 932},  {"UTF-8", 65001},
    {"UTF8", 65001},
};

// The number made of digits only, else 0.
UINT Number(const std::string& digits) {
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<UINT>(std::strtoul(digits.c_str(), nullptr, 10));
}

// The code page a PEXA_DEVICE_CHARSET value names, or 0.
UINT CodePageOfName(const char* setting) {
    std::string name;
    for (const char* c = setting; *c != '\0'; ++c)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    for (const NamedCodePage& entry : kNamedCodePages)
        if (name == entry.name) return entry.codePage;
    if (name.compare(0, 2, "CP") == 0) return Number(name.substr(2));
    if (name.compare(0, 8, "WINDOWS-") == 0) return Number(name.substr(8));
    return Number(name);
}

// The code page PEXA_DEVICE_CHARSET names if the system has it, else the
// process's ANSI code page. Read once: every converter of the process uses
// the same answer.
UINT DeviceCodePage() {
    static const UINT codePage = [] {
        const char* setting = std::getenv("PEXA_DEVICE_CHARSET");
        if (setting == nullptr || *setting == '\0') return static_cast<UINT>(CP_ACP);
        const UINT named = CodePageOfName(setting);
        return named != 0 && ::IsValidCodePage(named) ? named : static_cast<UINT>(CP_ACP);
    }();
    return codePage;
}

bool IsLeadByte(UINT codePage, char byte) {
    return codePage == CP_ACP ? ::IsDBCSLeadByte(static_cast<BYTE>(byte)) != 0
                              : ::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(byte)) != 0;
}

// Code pages whose conversion refuses MB_ERR_INVALID_CHARS (ERROR_INVALID_FLAGS).
bool RefusesErrorFlag(UINT codePage) {
    return (codePage >= 50220 && codePage <= 50229) || (codePage >= 57002 && codePage <= 57011) ||
           codePage == 42 || codePage == CP_UTF7;
}

// What the device's code page is made of, found once.
struct CodePageTraits {
    UINT maxCharSize;  // 1 single-byte, 2 double-byte, more for UTF-8 and the like
    DWORD flags;       // MB_ERR_INVALID_CHARS unless the code page refuses it
};

const CodePageTraits& DeviceCodePageTraits() {
    static const CodePageTraits traits = [] {
        const UINT codePage = DeviceCodePage();
        CPINFO info{};
        const UINT maxCharSize = ::GetCPInfo(codePage, &info) ? info.MaxCharSize : 2;
        DWORD flags = RefusesErrorFlag(codePage == CP_ACP ? ::GetACP() : codePage) ? 0 : MB_ERR_INVALID_CHARS;
        wchar_t probe[2];
        if (flags != 0 && ::MultiByteToWideChar(codePage, flags, "A", 1, probe, 2) == 0 &&
            ::GetLastError() == ERROR_INVALID_FLAGS)
            flags = 0;
        return CodePageTraits{maxCharSize, flags};
    }();
    return traits;
}

// The first UTF-16 unit of `count` bytes converted as one piece of text,
// or 0 when they form no character (with the error flag) or no text.
int Convert(const char* bytes, int count, wchar_t (&output)[8]) {
    const UINT codePage = DeviceCodePage();
    return ::MultiByteToWideChar(codePage, DeviceCodePageTraits().flags, bytes, count, output, 8);
}

}  // namespace

// MultiByteToWideChar needs no converter of its own.
AnsiCodePage::AnsiCodePage() : m_converter(nullptr) {}

AnsiCodePage::~AnsiCodePage() = default;

char16_t AnsiCodePage::FirstUnitOfPair(char lead, char trail) {
    const UINT codePage = DeviceCodePage();
    const char input[2] = {lead, trail};
    // Two bytes give at most two characters, each at most a surrogate pair.
    wchar_t output[4] = {};
    const DWORD flags = DeviceCodePageTraits().flags;
    const int units = ::MultiByteToWideChar(codePage, flags, input, sizeof input, output,
                                            sizeof output / sizeof output[0]);
    if (units > 0) return static_cast<char16_t>(output[0]);
    // The pair is no character as a whole: the lead byte may still be one
    // on its own (a single-byte character followed by a broken one).
    const int single = ::MultiByteToWideChar(codePage, flags, input, 1, output, 4);
    if (single > 0 && !IsLeadByte(codePage, lead)) return static_cast<char16_t>(output[0]);
    return kReplacement;
}

char16_t AnsiCodePage::NextCharacter(const char* text, size_t available, size_t& consumed) {
    const CodePageTraits& traits = DeviceCodePageTraits();
    const char trail = available > 1 ? text[1] : '\0';
    if (traits.maxCharSize == 2 && IsLeadByte(DeviceCodePage(), text[0])) {
        consumed = 2;
        return FirstUnitOfPair(text[0], trail);
    }
    wchar_t output[8] = {};
    if (traits.maxCharSize <= 2) {
        consumed = 1;
        return Convert(text, 1, output) > 0 ? static_cast<char16_t>(output[0]) : kReplacement;
    }
    // Sequences of up to four bytes: the shortest that forms a character.
    const size_t longest = available < 4 ? available : 4;
    for (size_t count = 1; count <= longest; ++count) {
        if (Convert(text, static_cast<int>(count), output) > 0 && output[0] != kReplacement) {
            consumed = count;
            return static_cast<char16_t>(output[0]);
        }
    }
    consumed = 1;
    return kReplacement;
}

}  // namespace platform
