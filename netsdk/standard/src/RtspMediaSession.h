// The media half of an RTSP stream, shared by live streams and replays: the
// connection, OPTIONS, DESCRIBE and SETUP of the H.264 video and a G.711
// audio track (TCP interleaved, or UDP on request), then the RTP read from
// it, depacketised and assembled into device stream format frames for a
// FrameSink. Used by one thread at a time: the stream's.
#pragma once

#include "H264Depacketizer.h"
#include "RtpPacket.h"
#include "RtpReceiver.h"
#include "RtspClient.h"
#include "Sdp.h"
#include "StreamAssembler.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace standard {

using RtspFields = std::vector<std::pair<std::string, std::string>>;

// Sees every RTP packet of a set-up track before it is depacketised, and
// every RTCP packet of one, as they arrive.
class MediaPacketObserver {
public:
    virtual ~MediaPacketObserver() = default;
    virtual void OnMediaPacket(const RtpPacket& packet, bool video) = 0;
    virtual void OnControlPacket(const uint8_t* data, size_t length, bool video) = 0;
};

class RtspMediaSession : public InterleavedSink {
public:
    // `name` prefixes trace lines ("live stream 3"); `interrupt` ends every wait.
    RtspMediaSession(std::string name, int32_t waitMs, const Interrupt* interrupt, FrameSink& frames);

    // Connects and sets the tracks up. `fields` go into DESCRIBE and SETUP
    // (a Require of the replay); `udp` takes RTP over UDP. False (traced)
    // when the stream cannot run.
    bool Open(const std::string& host, uint16_t port, const Credentials& credentials, const std::string& uri,
              const RtspFields& fields, bool udp);
    bool IsOpen() const { return m_rtsp != nullptr && m_rtsp->connection().IsOpen(); }
    const std::string& uri() const { return m_uri; }

    // A request on the session's aggregate address (PLAY, PAUSE); media
    // arriving meanwhile is handled. kOk with the response's status.
    IoStatus Request(const std::string& method, const RtspFields& fields, RtspResponse& response);
    // Waits for and handles what arrives before the deadline.
    IoStatus Pump(const Deadline& deadline);
    // GET_PARAMETER (or OPTIONS) without waiting for its answer.
    void KeepAlive();
    // TEARDOWN, bounded by the connect time whatever the server does; then closed.
    void Teardown();
    void Close();

    // After a jump in the stream (a seek): the open access unit is dropped and
    // frames resume with the next I frame.
    void Restart();
    // Counts as media having arrived now (a resume: the silence before it was asked for).
    void NoteActivity() { m_lastData = std::chrono::steady_clock::now(); }
    // How long a running stream may stay silent before its device counts as lost.
    static int64_t SilenceLimitMs(int32_t waitMs);

    void SetObserver(MediaPacketObserver* observer) { m_observer = observer; }
    bool HasAudio() const { return m_hasAudio; }
    std::chrono::steady_clock::time_point LastData() const { return m_lastData; }
    int KeepAliveIntervalMs() const;
    std::string Error() const { return m_rtsp ? m_rtsp->error() : std::string("not connected"); }

private:
    void OnInterleaved(uint8_t channel, const uint8_t* data, size_t length) override;
    bool Describe(const RtspFields& fields);
    bool SetUpTrack(const std::string& control, int channelBase, int& rtpChannel, RtpReceiver& udp,
                    const RtspFields& fields);
    IoStatus PumpUdp(const Deadline& deadline);
    void DrainUdp(RtpReceiver& receiver, int channel);

    const std::string m_name;
    const int32_t m_waitMs;
    const Interrupt* m_interrupt;
    FrameSink& m_frames;
    MediaPacketObserver* m_observer = nullptr;
    std::unique_ptr<RtspClient> m_rtsp;
    std::string m_uri;   // what was described: keep-alives and TEARDOWN
    std::string m_base;  // the aggregate control: PLAY and PAUSE
    bool m_getParameter = false;
    bool m_udp = false;
    RtpReceiver m_videoUdp;
    RtpReceiver m_audioUdp;
    std::vector<uint8_t> m_datagram;

    SdpMedia m_video;
    SdpMedia m_audio;
    bool m_hasAudio = false;
    int m_videoChannel = 0;
    int m_audioChannel = 2;
    std::unique_ptr<StreamAssembler> m_assembler;
    H264Depacketizer m_depacketizer;
    uint64_t m_unknownChannelFrames = 0;
    std::chrono::steady_clock::time_point m_lastData;
};

}  // namespace standard
