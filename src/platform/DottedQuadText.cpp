/*
 * Formats an IPv4 address in a local buffer, then copies out just the text and NUL.
 */
#include "platform/DottedQuadText.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace platform {

static_assert(kDottedQuadSize == INET_ADDRSTRLEN, "room for the longest dotted quad");

void FormatDottedQuad(const uint8_t (&address)[4], char* text) {
    in_addr binary{};
    std::memcpy(&binary.s_addr, address, sizeof address);
    char formatted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &binary, formatted, sizeof formatted);
    std::memcpy(text, formatted, std::strlen(formatted) + 1);
}

}  // namespace platform
