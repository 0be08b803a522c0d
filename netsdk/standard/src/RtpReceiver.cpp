/*
 * Owns the UDP socket pair of one track. Open binds the pair and must succeed before rtpPort is
 * announced; ConnectTo then narrows the RTP socket to one sender, and Receive polls it without
 * blocking.
 */
#include "RtpReceiver.h"

namespace standard {

namespace {

NativeSocket BoundSocket(uint32_t address, uint16_t port, uint16_t& bound) {
    NativeSocket socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socket == kNoSocket) return kNoSocket;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(port);
    socklen_t length = sizeof local;
    // Port 0 lets the system choose, so getsockname has to read the real port back into local
    // before bound is taken from it.
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || !MakeNonBlocking(socket)) {
        CloseSocket(socket);
        return kNoSocket;
    }
    // Room for a burst of packets (an I frame) while the thread delivers.
    const int room = 1 << 20;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&room), sizeof room);
    bound = ntohs(local.sin_port);
    return socket;
}

}  // namespace

RtpReceiver::~RtpReceiver() { Close(); }

void RtpReceiver::Close() {
    CloseSocket(m_rtp);
    CloseSocket(m_rtcp);
    m_rtp = m_rtcp = kNoSocket;
}

bool RtpReceiver::Open(uint32_t localAddress) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Releases whatever the previous attempt bound, so a retry does not leak sockets.
        Close();
        uint16_t port = 0;
        m_rtp = BoundSocket(localAddress, 0, port);
        if (m_rtp == kNoSocket) return false;
        // An odd port cannot start a pair: 50001 is given up, while 50002 goes on to try 50003 for
        // RTCP.
        if (port % 2 != 0 || port == 65535) continue;  // RTP takes the even port of the pair
        uint16_t next = 0;
        m_rtcp = BoundSocket(localAddress, static_cast<uint16_t>(port + 1), next);
        if (m_rtcp == kNoSocket) continue;
        m_rtpPort = port;
        return true;
    }
    Close();
    return false;
}

bool RtpReceiver::ConnectTo(uint32_t serverAddress, uint16_t serverRtpPort) {
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = serverAddress;
    server.sin_port = htons(serverRtpPort);
    // Connecting a datagram socket sends nothing; it makes the system drop datagrams from other
    // senders.
    return ::connect(m_rtp, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
}

size_t RtpReceiver::Receive(uint8_t* buffer, size_t capacity) {
    const long got = ReceiveBytes(m_rtp, buffer, capacity);
    // An error and an empty socket both give 0, which ends the caller's drain loop.
    return got > 0 ? static_cast<size_t>(got) : 0;
}

}  // namespace standard
