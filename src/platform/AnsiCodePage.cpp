#include "platform/AnsiCodePage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace platform {

namespace {

static_assert(sizeof(iconv_t) == sizeof(void*), "the descriptor fits the member");
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
const char* const kUnicode = "UTF-16LE";

// A value of digits only is a Windows code-page number, which iconv knows as
// CP followed by the number.
std::string IconvName(const char* setting) {
    std::string name = setting;
    if (name.find_first_not_of("0123456789") == std::string::npos) name = "CP" + name;
    return name;
}

// The character set PEXA_DEVICE_CHARSET names, if iconv knows it; empty when
// it is unset, empty or unknown. Read once: every converter of the process
// uses the same answer.
const std::string& ConfiguredCharset() {
    static const std::string charset = [] {
        const char* setting = std::getenv("PEXA_DEVICE_CHARSET");
        if (setting == nullptr || *setting == '\0') return std::string();
        const std::string name = IconvName(setting);
        const iconv_t probe = iconv_open(kUnicode, name.c_str());
        if (probe == kNoConverter) return std::string();
        iconv_close(probe);
        return name;
    }();
    return charset;
}

iconv_t OpenDeviceTextConverter() {
    const std::string& configured = ConfiguredCharset();
    return iconv_open(kUnicode, configured.empty() ? nl_langinfo(CODESET) : configured.c_str());
}

}  // namespace

AnsiCodePage::AnsiCodePage() : m_converter(OpenDeviceTextConverter()) {}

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

char16_t AnsiCodePage::NextCharacter(const char* text, size_t available, size_t& consumed) {
    consumed = 2;
    return FirstUnitOfPair(text[0], available > 1 ? text[1] : '\0');
}

}  // namespace platform
