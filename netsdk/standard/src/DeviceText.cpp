/*
 * Converts UTF-8 to the device character set with iconv, in pieces of up to 256 bytes. The set is
 * looked up anew at each call, and the input comes back unchanged if iconv has no converter for
 * it.
 */
#include "DeviceText.h"

#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>

namespace standard {

namespace {

std::string TargetCharset() {
    const char* setting = std::getenv("PEXA_DEVICE_CHARSET");
    if (setting == nullptr || *setting == '\0') return nl_langinfo(CODESET);
    std::string name = setting;
    // An all-digit name is a code-page number: 936 becomes CP936.
    if (name.find_first_not_of("0123456789") == std::string::npos) name = "CP" + name;
    return name;
}

}  // namespace

std::string ToDeviceText(const std::string& utf8) {
    const std::string target = TargetCharset();
    iconv_t converter = iconv_open(target.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string out;
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char buffer[256];
        char* at = buffer;
        size_t outLeft = sizeof buffer;
        const size_t done = iconv(converter, &in, &inLeft, &at, &outLeft);
        out.append(buffer, static_cast<size_t>(at - buffer));
        if (done != static_cast<size_t>(-1)) continue;
        // The piece is full, not the input bad: iconv has advanced in and inLeft, so the next
        // round goes on from there.
        if (errno == E2BIG) continue;
        // A character the set cannot hold (or broken UTF-8): '?', then the next character.
        out.push_back('?');
        // Skips at least one byte, which guarantees progress, then any continuation bytes of the
        // same character.
        do {
            ++in;
            --inLeft;
        } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
    }
    iconv_close(converter);
    return out;
}

}  // namespace standard
