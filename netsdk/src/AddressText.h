// Dotted-quad text of device files as IPv4 addresses (inet_pton; Winsock's
// on Windows).
#pragma once

#include <cstdint>
#include <string>

namespace netsdk {

// The address in network byte order; false when `text` is no dotted quad.
bool ParseAddress(const std::string& text, uint8_t (&address)[4]);

}  // namespace netsdk
