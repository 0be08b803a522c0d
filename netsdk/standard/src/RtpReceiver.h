// RTP over UDP for one track: a pair of sockets (RTP on an even port, RTCP
// on the next) bound to the local address of the RTSP connection, taking
// packets only from the server's address once SETUP has named its ports.
#pragma once

#include "SocketApi.h"

#include <cstddef>
#include <cstdint>

namespace standard {

class RtpReceiver {
public:
    RtpReceiver() = default;
    ~RtpReceiver();
    RtpReceiver(const RtpReceiver&) = delete;
    RtpReceiver& operator=(const RtpReceiver&) = delete;

    // Binds the pair on `localAddress` (network byte order); false when no
    // pair of ports could be had.
    bool Open(uint32_t localAddress);
    uint16_t rtpPort() const { return m_rtpPort; }
    // Only packets from this address and port are taken from now on.
    bool ConnectTo(uint32_t serverAddress, uint16_t serverRtpPort);

    NativeSocket rtpSocket() const { return m_rtp; }
    // Reads one waiting packet; 0 when none is waiting.
    size_t Receive(uint8_t* buffer, size_t capacity);

private:
    void Close();

    NativeSocket m_rtp = kNoSocket;
    NativeSocket m_rtcp = kNoSocket;
    uint16_t m_rtpPort = 0;
};

}  // namespace standard
