#include "platform/AnsiCodePage.h"

#include <windows.h>

namespace platform {

// MultiByteToWideChar needs no converter of its own: the code page is the
// process's ANSI code page at each call.
AnsiCodePage::AnsiCodePage() : m_converter(nullptr) {}

AnsiCodePage::~AnsiCodePage() = default;

char16_t AnsiCodePage::FirstUnitOfPair(char lead, char trail) {
    const char input[2] = {lead, trail};
    // Two bytes give at most two characters, each at most a surrogate pair.
    wchar_t output[4] = {};
    const int units = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, input, sizeof input,
                                            output, sizeof output / sizeof output[0]);
    if (units > 0) return static_cast<char16_t>(output[0]);
    // The pair is no character as a whole: the lead byte may still be one
    // on its own (a single-byte character followed by a broken one).
    const int single = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, input, 1, output, 4);
    if (single > 0 && !::IsDBCSLeadByte(static_cast<BYTE>(lead))) return static_cast<char16_t>(output[0]);
    return kReplacement;
}

}  // namespace platform
