#include "AddressText.h"

// inet_pton: the same call on both platforms, from their own headers.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cstring>

namespace netsdk {

bool ParseAddress(const std::string& text, uint8_t (&address)[4]) {
    in_addr binary{};
    if (inet_pton(AF_INET, text.c_str(), &binary) != 1) return false;
    std::memcpy(address, &binary.s_addr, sizeof address);
    return true;
}

}  // namespace netsdk
