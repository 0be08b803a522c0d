/*
 * Runs a non-blocking IPv4 socket so that connecting, reading and writing can be given up on a
 * deadline or an interrupt. Reads and writes try the socket call first and go to WaitReady when it
 * would block, then try again. WaitReady polls the socket together with the interrupt's wake
 * socket, if it has one. Connect stores the handle in m_socket after full success, so a failed
 * attempt leaves the stream closed.
 */
#include "TcpStream.h"

#include <algorithm>
#include <cstring>

namespace standard {

namespace {

// Longest single poll, so that an interrupt without a wake socket is seen.
constexpr int64_t kPollSliceMs = 50;

}  // namespace

const char* IoStatusText(IoStatus status) {
    switch (status) {
    case IoStatus::kOk: return "ok";
    case IoStatus::kClosed: return "connection closed by the peer";
    case IoStatus::kTimedOut: return "timed out";
    case IoStatus::kInterrupted: return "stopped";
    case IoStatus::kFailed: return "network error";
    }
    // Reached by a value outside the enumeration, such as one made by a cast.
    return "?";
}

IoStatus WaitReady(NativeSocket socket, short events, const Deadline& deadline, const Interrupt* interrupt) {
    for (;;) {
        if (interrupt != nullptr && interrupt->Fired()) return IoStatus::kInterrupted;
        const int64_t left = deadline.RemainingMs();
        pollfd fds[2] = {};
        fds[0].fd = socket;
        fds[0].events = events;
        unsigned count = 1;
        const bool wakeable = interrupt != nullptr && interrupt->WakeSocket() != kNoSocket;
        if (wakeable) {
            fds[1].fd = interrupt->WakeSocket();
            fds[1].events = POLLIN;
            count = 2;
        }
        // With a wake socket, or no interrupt at all, one poll can cover the whole remaining time.
        // Otherwise Fired() has to be looked at between short polls: 2000 ms left is waited in
        // slices of 50.
        const int64_t slice = wakeable || interrupt == nullptr ? left : std::min(left, kPollSliceMs);
        // The cap keeps the value within int; a longer wait simply goes round the loop again.
        const int ready = PollSockets(fds, count, static_cast<int>(std::min<int64_t>(slice, 1 << 30)));
        if (ready < 0) return IoStatus::kFailed;
        // Tested before the socket's own result, so an interrupt wins when both happen together.
        if (interrupt != nullptr && interrupt->Fired()) return IoStatus::kInterrupted;
        // Error and hang-up events count as ready too. The caller learns what happened from its
        // next socket call.
        if (fds[0].revents != 0) return IoStatus::kOk;
        if (deadline.Passed()) return IoStatus::kTimedOut;
    }
}

bool ResolveIpv4(const std::string& host, uint16_t port, sockaddr_in& address) {
    StartSockets();
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // A dotted quad is finished here without a name lookup.
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
    // The AF_INET hint makes this cast valid. The first address found is taken, and it must be
    // copied before the list is freed.
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

TcpStream::~TcpStream() { Close(); }

void TcpStream::Close() {
    CloseSocket(m_socket);
    // Clearing the handle keeps a second Close, such as the destructor's, from closing a number
    // the system may have given to another socket.
    m_socket = kNoSocket;
}

IoStatus TcpStream::Connect(const std::string& host, uint16_t port, const Deadline& deadline,
                            const Interrupt* interrupt) {
    Close();
    sockaddr_in address{};
    if (!ResolveIpv4(host, port, address)) return IoStatus::kFailed;
    NativeSocket socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket == kNoSocket) return IoStatus::kFailed;
    // Must come before connect, which would otherwise block beyond the reach of deadline and
    // interrupt.
    if (!MakeNonBlocking(socket)) {
        CloseSocket(socket);
        return IoStatus::kFailed;
    }
    // Turns off Nagle's algorithm, so small writes are not held back to be merged.
    int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (!ConnectInProgress(LastSocketError())) {
            CloseSocket(socket);
            return IoStatus::kFailed;
        }
        const IoStatus waited = WaitReady(socket, POLLOUT, deadline, interrupt);
        // Becoming writable means that the attempt has ended, not that it succeeded; SO_ERROR
        // holds the outcome. A refused connection gives kFailed, while a timeout or an interrupt
        // keeps its own status.
        int error = 0;
        socklen_t length = sizeof error;
        if (waited == IoStatus::kOk &&
            ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
            error = -1;
        if (waited != IoStatus::kOk || error != 0) {
            CloseSocket(socket);
            return waited != IoStatus::kOk ? waited : IoStatus::kFailed;
        }
    }
    m_socket = socket;
    return IoStatus::kOk;
}

IoStatus TcpStream::ReadSome(uint8_t* data, size_t capacity, size_t& received, const Deadline& deadline,
                             const Interrupt* interrupt) {
    received = 0;
    if (m_socket == kNoSocket) return IoStatus::kFailed;
    for (;;) {
        if (interrupt != nullptr && interrupt->Fired()) return IoStatus::kInterrupted;
        const long got = ReceiveBytes(m_socket, data, capacity);
        if (got > 0) {
            received = static_cast<size_t>(got);
            return IoStatus::kOk;
        }
        // Zero is taken as the peer's orderly close, so `capacity` must be above zero.
        if (got == 0) return IoStatus::kClosed;
        if (!WouldBlock(LastSocketError())) return IoStatus::kFailed;
        const IoStatus waited = WaitReady(m_socket, POLLIN, deadline, interrupt);
        if (waited != IoStatus::kOk) return waited;
    }
}

IoStatus TcpStream::WriteAll(const void* data, size_t length, const Deadline& deadline,
                             const Interrupt* interrupt) {
    if (m_socket == kNoSocket) return IoStatus::kFailed;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The system may accept part of the data: if 600 of 1000 bytes go out, the next round sends
    // the other 400. On any status but kOk the peer may already hold a part, and the count is not
    // reported.
    while (length > 0) {
        if (interrupt != nullptr && interrupt->Fired()) return IoStatus::kInterrupted;
        const long sent = SendBytes(m_socket, bytes, length);
        if (sent > 0) {
            bytes += sent;
            length -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && !WouldBlock(LastSocketError())) return IoStatus::kFailed;
        const IoStatus waited = WaitReady(m_socket, POLLOUT, deadline, interrupt);
        if (waited != IoStatus::kOk) return waited;
    }
    return IoStatus::kOk;
}

uint32_t TcpStream::LocalAddress() const {
    // This is the address the system chose for the connection, which on a host with several
    // interfaces depends on the route to the peer.
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (m_socket == kNoSocket || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return address.sin_addr.s_addr;
}

uint32_t TcpStream::PeerAddress() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (m_socket == kNoSocket || ::getpeername(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return address.sin_addr.s_addr;
}

}  // namespace standard
