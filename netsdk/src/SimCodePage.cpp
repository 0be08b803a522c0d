/*
 * Converts UTF-8 text to a named code page through iconv. Each call opens its own descriptor, so
 * calls share no state, and the descriptor is closed on every return path. An unknown code page
 * and a failed conversion both give nothing, never partial text.
 */
#include "SimCodePage.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace netsdk {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Owns one iconv descriptor.
class Converter {
public:
    Converter(const char* to, const char* from) : m_descriptor(iconv_open(to, from)) {}
    ~Converter() {
        if (m_descriptor != kNoConverter) iconv_close(m_descriptor);
    }
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Open() const { return m_descriptor != kNoConverter; }
    iconv_t Descriptor() const { return m_descriptor; }

private:
    iconv_t m_descriptor;
};

}  // namespace

std::optional<std::string> FromUtf8(const std::string& codePage, const std::string& utf8) {
    Converter converter(codePage.c_str(), "UTF-8");
    if (!converter.Open()) return std::nullopt;
    // iconv takes a pointer to non-const input, so it works on a copy.
    std::string input = utf8;
    // No code page needs more than four bytes for one UTF-8 byte.
    std::vector<char> output(input.size() * 4 + 8);
    char* in = input.data();
    char* out = output.data();
    size_t inLeft = input.size();
    size_t outLeft = output.size();
    if (iconv(converter.Descriptor(), &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
    // The call without input writes the bytes that a stateful encoding needs to return to its
    // initial state; without it such text could end in a shifted state.
    if (iconv(converter.Descriptor(), nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1)) return std::nullopt;
    return std::string(output.data(), output.size() - outLeft);
}

}  // namespace netsdk
