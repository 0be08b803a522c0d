#include "platform/DottedQuadText.h"

#include <winsock2.h>

#include <cstring>

namespace platform {

void FormatDottedQuad(const uint8_t (&address)[4], char* text) {
    in_addr binary{};
    std::memcpy(&binary.s_addr, address, sizeof address);
    // Winsock's buffer belongs to the calling thread; copy it out at once.
    const char* formatted = ::inet_ntoa(binary);
    if (formatted == nullptr) formatted = "0.0.0.0";
    const size_t length = std::strlen(formatted);
    if (length >= kDottedQuadSize) {
        text[0] = '\0';
        return;
    }
    std::memcpy(text, formatted, length + 1);
}

}  // namespace platform
