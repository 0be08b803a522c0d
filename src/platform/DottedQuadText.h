// IPv4 addresses as dotted-quad text (inet_ntop).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// "255.255.255.255" and its NUL.
constexpr size_t kDottedQuadSize = 16;

// Writes the address (4 bytes, network byte order) as dotted-quad text with
// its terminating NUL into `text`, which has room for kDottedQuadSize bytes.
// Bytes after the NUL are left as they were.
void FormatDottedQuad(const uint8_t (&address)[4], char* text);

}  // namespace platform
