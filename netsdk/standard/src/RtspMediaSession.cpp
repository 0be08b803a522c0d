/*
 * Sets up an H.264 stream with optional G.711 audio and turns its packets into frames. Open
 * connects and runs Describe, which sets up the tracks and creates the assembler last; the caller
 * then starts play with Request and keeps calling Pump. Interleaved frames and UDP datagrams both
 * end in OnInterleaved, which sorts them by channel number and feeds the depacketizer or the audio
 * path. The RTSP client, assembler and last-data time are shared without a lock, so calls must
 * come from one thread at a time.
 */
#include "RtspMediaSession.h"

#include "Trace.h"

#include <algorithm>

namespace standard {

namespace {

// "RTP/AVP/TCP;unicast;interleaved=4-5" → 4.
int InterleavedChannel(const std::string& transport, int fallback) {
    const size_t at = transport.find("interleaved=");
    if (at == std::string::npos) return fallback;
    // The key is 12 characters long. Only the first number of the range is read; the RTCP channel
    // is taken to be the next one.
    const auto value = ParseDecimal(transport.substr(at + 12, transport.find_first_not_of("0123456789", at + 12) - at - 12), 255);
    return value ? static_cast<int>(*value) : fallback;
}

// OnInterleaved tells the assembler only whether the coding is PCMU, so whatever else passes here
// is handled as PCMA.
bool SupportedAudio(const SdpMedia& media) {
    return (media.encoding == "PCMA" || media.encoding == "PCMU") && media.channels == 1 &&
           (media.clockRate == 8000 || media.clockRate == 16000);
}

// "...;server_port=6970-6971" → 6970; 0 when not given.
uint16_t ServerPort(const std::string& transport) {
    const size_t at = transport.find("server_port=");
    if (at == std::string::npos) return 0;
    const auto value = ParseDecimal(transport.substr(at + 12, transport.find_first_not_of("0123456789", at + 12) - at - 12), 65535);
    return value ? static_cast<uint16_t>(*value) : 0;
}

}  // namespace

RtspMediaSession::RtspMediaSession(std::string name, int32_t waitMs, const Interrupt* interrupt, FrameSink& frames)
    : m_name(std::move(name)), m_waitMs(waitMs), m_interrupt(interrupt), m_frames(frames) {}

bool RtspMediaSession::Open(const std::string& host, uint16_t port, const Credentials& credentials,
                            const std::string& uri, const RtspFields& fields, bool udp) {
    Close();
    // A fresh client for each Open, so that no CSeq, session identifier or authentication carries
    // over from an earlier connection.
    m_rtsp = std::make_unique<RtspClient>(host, port, credentials, m_interrupt);
    m_uri = uri;
    m_udp = udp;
    m_hasAudio = false;
    m_assembler.reset();
    // A UDP datagram is smaller than 64 KiB, so none is cut short by this buffer.
    if (m_udp) m_datagram.resize(64 * 1024);
    if (m_rtsp->Connect(Deadline::In(m_waitMs)) != IoStatus::kOk || !Describe(fields)) {
        // The error is empty when the server answered but Describe turned the stream down; that
        // reason has been traced already.
        if (!m_rtsp->error().empty()) netsdk::trace::Line("%s: %s", m_name.c_str(), m_rtsp->error().c_str());
        Close();
        return false;
    }
    // Starts the silence clock at the end of the setup, before any media has come.
    m_lastData = std::chrono::steady_clock::now();
    return true;
}

bool RtspMediaSession::Describe(const RtspFields& fields) {
    RtspResponse response;
    if (m_rtsp->Request("OPTIONS", m_uri, {}, response, Deadline::In(m_waitMs), nullptr) != IoStatus::kOk) return false;
    // Without a Public field, or without this method in it, KeepAlive falls back to OPTIONS.
    m_getParameter = response.head.Field("Public").value_or("").find("GET_PARAMETER") != std::string::npos;
    RtspFields describe = fields;
    describe.emplace_back("Accept", "application/sdp");
    if (m_rtsp->Request("DESCRIBE", m_uri, describe, response, Deadline::In(m_waitMs), nullptr) != IoStatus::kOk)
        return false;
    if (response.status != 200) {
        netsdk::trace::Line("DESCRIBE answered %d%s", response.status, response.status == 401 ? " (credentials refused)" : "");
        return false;
    }
    const auto description = ParseSdp(response.body);
    if (!description) {
        netsdk::trace::Line("DESCRIBE gave no session description");
        return false;
    }
    // Track controls are resolved against Content-Base, else Content-Location, else the requested
    // address. A session-level control other than "*" is then resolved against that and becomes
    // the base for the tracks, PLAY and PAUSE.
    m_base = response.head.Field("Content-Base").value_or(response.head.Field("Content-Location").value_or(m_uri));
    if (!description->control.empty() && description->control != "*")
        m_base = ResolveControl(m_base, description->control);
    const SdpMedia* video = nullptr;
    const SdpMedia* audio = nullptr;
    // The first track of each type wins; further ones are ignored.
    for (const SdpMedia& media : description->media) {
        if (media.type == "video" && video == nullptr) video = &media;
        if (media.type == "audio" && audio == nullptr) audio = &media;
    }
    if (video == nullptr) {
        netsdk::trace::Line("the stream has no video");
        return false;
    }
    if (video->encoding != "H264") {
        netsdk::trace::Line("the stream's video is %s, not H.264: refused", video->encoding.empty() ? "unnamed" : video->encoding.c_str());
        return false;
    }
    m_video = *video;
    // The video must be set up or the whole stream fails, whereas a failed audio SETUP only leaves
    // the sound out. Video asks for channels 0-1 and audio for 2-3.
    if (!SetUpTrack(ResolveControl(m_base, video->control), 0, m_videoChannel, m_videoUdp, fields)) return false;
    if (audio != nullptr && SupportedAudio(*audio)) {
        m_audio = *audio;
        m_hasAudio = SetUpTrack(ResolveControl(m_base, audio->control), 2, m_audioChannel, m_audioUdp, fields);
        if (!m_hasAudio) netsdk::trace::Line("audio left out: its SETUP failed");
    } else if (audio != nullptr) {
        netsdk::trace::Line("audio in %s left out", audio->encoding.empty() ? "an unnamed coding" : audio->encoding.c_str());
    }
    // Until this exists OnInterleaved drops all packets, so nothing is decoded before the tracks
    // are known.
    m_assembler = std::make_unique<StreamAssembler>(m_frames, m_video.clockRate, m_video.parameterSets, m_video.frameRate);
    return true;
}

bool RtspMediaSession::SetUpTrack(const std::string& control, int channelBase, int& rtpChannel, RtpReceiver& udp,
                                  const RtspFields& fields) {
    RtspResponse response;
    std::string transport = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channelBase) + "-" +
                            std::to_string(channelBase + 1);
    if (m_udp) {
        // The sockets are bound before the request is sent, because the Transport field has to
        // name their ports.
        if (!udp.Open(m_rtsp->connection().LocalAddress())) {
            netsdk::trace::Line("no UDP ports for RTP");
            return false;
        }
        transport = "RTP/AVP;unicast;client_port=" + std::to_string(udp.rtpPort()) + "-" +
                    std::to_string(udp.rtpPort() + 1);
    }
    RtspFields setup = fields;
    setup.emplace_back("Transport", transport);
    if (m_rtsp->Request("SETUP", control, setup, response, Deadline::In(m_waitMs), nullptr) != IoStatus::kOk)
        return false;
    if (response.status != 200) {
        netsdk::trace::Line("SETUP %s answered %d", control.c_str(), response.status);
        return false;
    }
    const std::string answered = response.head.Field("Transport").value_or("");
    if (!m_udp) {
        // The server may assign other channels than those asked for, so its answer decides and the
        // request is only the fallback.
        rtpChannel = InterleavedChannel(answered, channelBase);
        return true;
    }
    // Over UDP the number never goes on the wire. It is the tag by which OnInterleaved tells video
    // from audio.
    rtpChannel = channelBase;
    netsdk::trace::Line("%s: RTP of %s over UDP, port %u", m_name.c_str(), control.c_str(), udp.rtpPort());
    // Packets only from the server's address and RTP port.
    const uint16_t serverPort = ServerPort(answered);
    if (serverPort == 0 || !udp.ConnectTo(m_rtsp->connection().PeerAddress(), serverPort)) {
        netsdk::trace::Line("SETUP %s named no server port for UDP", control.c_str());
        return false;
    }
    return true;
}

IoStatus RtspMediaSession::Request(const std::string& method, const RtspFields& fields, RtspResponse& response) {
    if (!IsOpen()) return IoStatus::kClosed;
    // The session itself is the sink, so media that arrives ahead of the response to PLAY is
    // processed and not lost.
    return m_rtsp->Request(method, m_base, fields, response, Deadline::In(m_waitMs), this);
}

IoStatus RtspMediaSession::Pump(const Deadline& deadline) {
    if (!IsOpen()) return IoStatus::kClosed;
    return m_udp ? PumpUdp(deadline) : m_rtsp->Pump(*this, deadline);
}

IoStatus RtspMediaSession::PumpUdp(const Deadline& deadline) {
    // Slot 0 is the RTSP connection and slot 1 the video. Audio takes slot 2 if present, and the
    // wake socket takes the next free slot, so slot 2 may be the wake socket when there is no
    // audio.
    pollfd fds[4] = {};
    fds[0].fd = m_rtsp->connection().native();
    fds[0].events = POLLIN;
    fds[1].fd = m_videoUdp.rtpSocket();
    fds[1].events = POLLIN;
    unsigned count = 2;
    if (m_hasAudio) {
        fds[count].fd = m_audioUdp.rtpSocket();
        fds[count++].events = POLLIN;
    }
    if (m_interrupt != nullptr && m_interrupt->WakeSocket() != kNoSocket) {
        fds[count].fd = m_interrupt->WakeSocket();
        fds[count++].events = POLLIN;
    }
    // Waits 500 ms at most: with 2000 ms left, a quiet stream returns kTimedOut after 500, before
    // the deadline is up.
    const int ready = PollSockets(fds, count, static_cast<int>(std::min<int64_t>(deadline.RemainingMs(), 500)));
    if (ready < 0) return IoStatus::kFailed;
    // Checked ahead of the result, so a stop is reported even when packets are waiting too.
    if (m_interrupt != nullptr && m_interrupt->Fired()) return IoStatus::kInterrupted;
    if (ready == 0) return IoStatus::kTimedOut;
    if (fds[1].revents != 0) DrainUdp(m_videoUdp, m_videoChannel);
    if (m_hasAudio && fds[2].revents != 0) DrainUdp(m_audioUdp, m_audioChannel);
    if (fds[0].revents != 0) {
        // A zero deadline takes only what is already there, so an incomplete RTSP message does not
        // hold up the UDP sockets. Its kTimedOut is therefore no failure.
        const IoStatus status = m_rtsp->Pump(*this, Deadline::In(0));
        if (status != IoStatus::kOk && status != IoStatus::kTimedOut) return status;
    }
    return IoStatus::kOk;
}

void RtspMediaSession::DrainUdp(RtpReceiver& receiver, int channel) {
    // At most a burst at a time, so that the connection and a stop are seen.
    for (int i = 0; i < 256; ++i) {
        const size_t length = receiver.Receive(m_datagram.data(), m_datagram.size());
        if (length == 0) return;
        OnInterleaved(static_cast<uint8_t>(channel), m_datagram.data(), length);
    }
}

int RtspMediaSession::KeepAliveIntervalMs() const {
    // Half the session timeout, so one late keep-alive need not end the session: 60 s gives 30000
    // ms, while 1 s gives 500, raised to 1000.
    return std::max(1000, (m_rtsp ? m_rtsp->sessionTimeoutSeconds() : 60) * 1000 / 2);
}

void RtspMediaSession::KeepAlive() {
    // The answer is not awaited here; a later Pump reads it, or a later Request skips it by its
    // CSeq.
    if (IsOpen()) m_rtsp->Send(m_getParameter ? "GET_PARAMETER" : "OPTIONS", m_uri, Deadline::In(m_waitMs));
}

void RtspMediaSession::Teardown() {
    if (!IsOpen()) return;
    // Bounded by the connect time, whatever the camera does.
    const int32_t wait = std::clamp(m_waitMs / 2, 200, std::max(200, m_waitMs));
    // An interrupt that has already fired would end the TEARDOWN at once, so from here only the
    // deadline limits it.
    m_rtsp->SetInterrupt(nullptr);
    RtspResponse response;
    m_rtsp->Request("TEARDOWN", m_uri, {}, response, Deadline::In(wait), nullptr);
    Close();
}

void RtspMediaSession::Close() {
    // The client object is kept after closing, so Error can still tell why the stream ended.
    if (m_rtsp) m_rtsp->Close();
}

int64_t RtspMediaSession::SilenceLimitMs(int32_t waitMs) {
    constexpr int64_t kMinimumSilenceMs = 5000;
    // A wait of 1000 ms gives the minimum of 5000, and 4000 gives 8000. Widening before doubling
    // avoids 32-bit overflow.
    return std::max<int64_t>(kMinimumSilenceMs, 2 * static_cast<int64_t>(waitMs));
}

void RtspMediaSession::Restart() {
    // Restarts the silence clock as well, so the gap around the jump does not count as a lost
    // device.
    NoteActivity();
    m_depacketizer.Reset();
    if (m_assembler) m_assembler->AwaitKeyFrame();
}

void RtspMediaSession::OnInterleaved(uint8_t channel, const uint8_t* data, size_t length) {
    // Set before any filtering, so control packets and data for unknown channels also count as
    // signs of life.
    m_lastData = std::chrono::steady_clock::now();
    if (m_assembler == nullptr) return;
    const bool video = channel == m_videoChannel;
    const bool audio = m_hasAudio && channel == m_audioChannel;
    if (!video && !audio) {
        // RTCP is expected on the channel after its track's RTP: 1 for video on 0. It goes to the
        // observer alone.
        const bool videoControl = channel == m_videoChannel + 1;
        if (videoControl || (m_hasAudio && channel == m_audioChannel + 1)) {
            if (m_observer != nullptr) m_observer->OnControlPacket(data, length, videoControl);
            return;
        }
        // Traced for the first such frame only, since a stray channel could otherwise fill the
        // trace.
        if (m_unknownChannelFrames++ == 0)
            netsdk::trace::Line("%s: data for interleaved channel %u, which was not set up, left out", m_name.c_str(),
                                channel);
        return;
    }
    const auto packet = ParseRtpPacket(data, length);
    if (!packet) return;
    if (packet->payloadType != (video ? m_video.payloadType : m_audio.payloadType)) return;
    // The packet points into a receive buffer that is reused, so an observer must copy what it
    // wants to keep. Packets of another payload type have been dropped by now and are not seen by
    // it.
    if (m_observer != nullptr) m_observer->OnMediaPacket(*packet, video);
    if (video) m_depacketizer.Push(*packet, *m_assembler);
    else m_assembler->OnAudio(packet->payload, packet->payloadLength, m_audio.encoding == "PCMU", m_audio.clockRate);
}

}  // namespace standard
