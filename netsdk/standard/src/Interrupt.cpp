/*
 * Sets up a socket that polls can watch, and writes to it when the interrupt fires.
 */
#include "Interrupt.h"

#include <cstring>

namespace standard {

Interrupt::Interrupt() {
    StartSockets();
    NativeSocket wake = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (wake == kNoSocket) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system choose a free port, so getsockname must read it back before the
    // socket can connect to it.
    if (::bind(wake, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(wake, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !MakeNonBlocking(wake)) {
        CloseSocket(wake);
        return;
    }
    m_wake = wake;
}

Interrupt::~Interrupt() { CloseSocket(m_wake); }

void Interrupt::Fire() {
    // Only the first call gets past here.
    if (m_fired.exchange(true)) return;
    if (m_wake != kNoSocket) {
        const char byte = 1;
        SendBytes(m_wake, &byte, 1);
    }
}

}  // namespace standard
