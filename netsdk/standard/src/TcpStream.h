// A TCP connection with every wait bounded by a deadline and stoppable by an
// interrupt.
#pragma once

#include "Deadline.h"
#include "Interrupt.h"
#include "SocketApi.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace standard {

enum class IoStatus { kOk, kClosed, kTimedOut, kInterrupted, kFailed };

const char* IoStatusText(IoStatus status);

// Waits until `socket` is ready for `events` (POLLIN/POLLOUT), the deadline
// passes or the interrupt fires.
IoStatus WaitReady(NativeSocket socket, short events, const Deadline& deadline, const Interrupt* interrupt);

// Resolves `host` (a dotted quad or a name) to an IPv4 address.
bool ResolveIpv4(const std::string& host, uint16_t port, sockaddr_in& address);

class TcpStream {
public:
    TcpStream() = default;
    ~TcpStream();
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    IoStatus Connect(const std::string& host, uint16_t port, const Deadline& deadline, const Interrupt* interrupt);
    bool IsOpen() const { return m_socket != kNoSocket; }
    void Close();

    // Reads what has arrived (at least one byte) into `data`; `received` is
    // the count. kClosed when the peer closed the connection.
    IoStatus ReadSome(uint8_t* data, size_t capacity, size_t& received, const Deadline& deadline,
                      const Interrupt* interrupt);
    IoStatus WriteAll(const void* data, size_t length, const Deadline& deadline, const Interrupt* interrupt);

    // The local and the peer's IPv4 address (network byte order), 0 if none.
    uint32_t LocalAddress() const;
    uint32_t PeerAddress() const;
    NativeSocket native() const { return m_socket; }

private:
    NativeSocket m_socket = kNoSocket;
};

}  // namespace standard
