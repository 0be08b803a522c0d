/*
 * Converts UTF-8 text to the character set of the current locale with iconv, putting a '?' where a
 * character cannot be converted. The set comes from nl_langinfo, so the program must have called
 * setlocale before, or the plain "C" locale applies.
 */
#include "LocalText.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

namespace localtext {

namespace {

bool IsUtf8Codeset(const char* codeset) {
    return std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string FromUtf8(const std::string& utf8) {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || IsUtf8Codeset(codeset)) return utf8;
    iconv_t converter = iconv_open(codeset, "UTF-8");
    // Without a converter for this character set the text goes out unchanged.
    if (converter == reinterpret_cast<iconv_t>(-1)) return utf8;

    std::string result;
    std::vector<char> input(utf8.begin(), utf8.end());
    char* in = input.data();
    size_t inLeft = input.size();
    std::vector<char> output(4 * utf8.size() + 16);
    while (inLeft > 0) {
        char* out = output.data();
        size_t outLeft = output.size();
        const size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
        // Done before the result is examined, because iconv may have converted part of the text
        // before it stopped.
        result.append(output.data(), output.size() - outLeft);
        if (converted != static_cast<size_t>(-1)) break;
        // Only the buffer was full: iconv has already moved `in` forward, so the next round
        // continues there.
        if (errno == E2BIG) continue;
        // A character the locale cannot show, or broken UTF-8: one '?' for it.
        const size_t skip = std::min(inLeft, SequenceLength(static_cast<unsigned char>(*in)));
        in += skip;
        // `skip` is limited to what is left, so a lone 0xE2 at the end skips 1 byte, not 3, and
        // this unsigned count cannot wrap.
        inLeft -= skip;
        result.push_back('?');
    }
    iconv_close(converter);
    return result;
}

}  // namespace localtext
