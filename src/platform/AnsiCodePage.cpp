#include "platform/AnsiCodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cstddef>
#include <cstdint>

namespace platform {

namespace {

static_assert(sizeof(iconv_t) == sizeof(void*), "the descriptor fits the member");
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

}  // namespace

AnsiCodePage::AnsiCodePage() : m_converter(iconv_open("UTF-16LE", nl_langinfo(CODESET))) {}

AnsiCodePage::~AnsiCodePage() {
    if (m_converter != kNoConverter) iconv_close(m_converter);
}

char16_t AnsiCodePage::FirstUnitOfPair(char lead, char trail) {
    if (m_converter == kNoConverter) return kReplacement;
    char input[2] = {lead, trail};
    // Two bytes give at most two characters, each at most a surrogate pair.
    unsigned char output[8] = {};
    char* in = input;
    char* out = reinterpret_cast<char*>(output);
    size_t inLeft = sizeof input;
    size_t outLeft = sizeof output;
    iconv(m_converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    // A failure after the first character still leaves that character in
    // the output, which is all that is used.
    iconv(m_converter, &in, &inLeft, &out, &outLeft);
    if (sizeof output - outLeft < 2) return kReplacement;
    return static_cast<char16_t>(output[0] | (output[1] << 8));
}

}  // namespace platform
