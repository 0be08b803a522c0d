#include "LiveStream.h"

#include "Delivery.h"
#include "Trace.h"
#include "Url.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace standard {

namespace {

constexpr int64_t kMinimumSilenceMs = 5000;

// "RTP/AVP/TCP;unicast;interleaved=4-5" → 4.
int InterleavedChannel(const std::string& transport, int fallback) {
    const size_t at = transport.find("interleaved=");
    if (at == std::string::npos) return fallback;
    const auto value = ParseDecimal(transport.substr(at + 12, transport.find_first_not_of("0123456789", at + 12) - at - 12), 255);
    return value ? static_cast<int>(*value) : fallback;
}

bool SupportedAudio(const SdpMedia& media) {
    return (media.encoding == "PCMA" || media.encoding == "PCMU") && media.channels == 1 &&
           (media.clockRate == 8000 || media.clockRate == 16000);
}

bool UdpChosen() {
    const char* value = std::getenv("NETSDK_STANDARD_RTSP_TRANSPORT");
    return value != nullptr && std::strcmp(value, "udp") == 0;
}

// "...;server_port=6970-6971" → 6970; 0 when not given.
uint16_t ServerPort(const std::string& transport) {
    const size_t at = transport.find("server_port=");
    if (at == std::string::npos) return 0;
    const auto value = ParseDecimal(transport.substr(at + 12, transport.find_first_not_of("0123456789", at + 12) - at - 12), 65535);
    return value ? static_cast<uint16_t>(*value) : 0;
}

int64_t SilenceLimitMs(const ConnectSettings& settings) {
    return std::max<int64_t>(kMinimumSilenceMs, 2 * static_cast<int64_t>(settings.waitMs));
}

}  // namespace

LiveStream::LiveStream(int32_t handle, std::shared_ptr<LoginSession> login, LostReport onLost)
    : m_handle(handle),
      m_login(std::move(login)),
      m_onLost(std::move(onLost)) {}

LiveStream::~LiveStream() { Stop(); }

bool LiveStream::Start(int32_t channel, int32_t selector) {
    const auto& channels = m_login->channels();
    if (channel < 0 || static_cast<size_t>(channel) >= channels.size()) return false;
    const std::string profile = selector == 0 ? channels[channel].mainProfile : channels[channel].subProfile;
    if (profile.empty()) {
        netsdk::trace::Line("channel %d has no media profile", channel);
        return false;
    }
    const CallResult answer = m_login->device().Call(Service::kMedia, [&](QXmlStreamWriter& w) {
        w.writeStartElement(ns::kMedia, "GetStreamUri");
        w.writeStartElement(ns::kMedia, "StreamSetup");
        w.writeTextElement(ns::kSchema, "Stream", "RTP-Unicast");
        w.writeStartElement(ns::kSchema, "Transport");
        w.writeTextElement(ns::kSchema, "Protocol", "RTSP");
        w.writeEndElement();
        w.writeEndElement();
        w.writeTextElement(ns::kMedia, "ProfileToken", QString::fromStdString(profile));
        w.writeEndElement();
    });
    if (!answer.Ok()) {
        netsdk::trace::Line("GetStreamUri for %s: %s", profile.c_str(), answer.error.c_str());
        return false;
    }
    return StartAt(answer.body()->TextAt("MediaUri/Uri"));
}

bool LiveStream::StartAt(const std::string& address) {
    auto url = ParseUrl(address);
    if (!url || url->scheme != "rtsp") {
        netsdk::trace::Line("live stream %d: no rtsp address", m_handle);
        return false;
    }
    // The device is reached where it was logged in to; its port and path are kept.
    url->host = m_login->host();
    m_rtsp = std::make_unique<RtspClient>(url->host, url->port, m_login->credentials(), &m_interrupt);
    if (!SetUp(UrlText(*url))) {
        netsdk::trace::Line("live stream %d: %s", m_handle, m_rtsp->error().c_str());
        m_rtsp->Close();
        return false;
    }
    m_lastData = std::chrono::steady_clock::now();
    // The thread keeps the stream alive until it ends, also when it was
    // stopped from its own callback and forgotten by the library.
    m_thread = std::thread([self = shared_from_this()] { self->Run(); });
    return true;
}

bool LiveStream::SetUpTrack(const std::string& control, int channelBase, int& rtpChannel, RtpReceiver& udp) {
    RtspResponse response;
    const Deadline deadline = Deadline::In(m_login->settings().waitMs);
    std::string transport = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channelBase) + "-" +
                            std::to_string(channelBase + 1);
    if (m_udp) {
        if (!udp.Open(m_rtsp->connection().LocalAddress())) {
            netsdk::trace::Line("no UDP ports for RTP");
            return false;
        }
        transport = "RTP/AVP;unicast;client_port=" + std::to_string(udp.rtpPort()) + "-" +
                    std::to_string(udp.rtpPort() + 1);
    }
    if (m_rtsp->Request("SETUP", control, {{"Transport", transport}}, response, deadline, nullptr) != IoStatus::kOk)
        return false;
    if (response.status != 200) {
        netsdk::trace::Line("SETUP %s answered %d", control.c_str(), response.status);
        return false;
    }
    const std::string answered = response.head.Field("Transport").value_or("");
    if (!m_udp) {
        rtpChannel = InterleavedChannel(answered, channelBase);
        return true;
    }
    rtpChannel = channelBase;
    netsdk::trace::Line("live stream %d: RTP of %s over UDP, port %u", m_handle, control.c_str(), udp.rtpPort());
    // Packets only from the server's address and RTP port.
    const uint16_t serverPort = ServerPort(answered);
    if (serverPort == 0 || !udp.ConnectTo(m_rtsp->connection().PeerAddress(), serverPort)) {
        netsdk::trace::Line("SETUP %s named no server port for UDP", control.c_str());
        return false;
    }
    return true;
}

IoStatus LiveStream::PumpUdp(const Deadline& deadline) {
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
    if (m_interrupt.WakeSocket() != kNoSocket) {
        fds[count].fd = m_interrupt.WakeSocket();
        fds[count++].events = POLLIN;
    }
    const int ready = PollSockets(fds, count, static_cast<int>(std::min<int64_t>(deadline.RemainingMs(), 500)));
    if (ready < 0) return IoStatus::kFailed;
    if (m_interrupt.Fired()) return IoStatus::kInterrupted;
    if (ready == 0) return IoStatus::kTimedOut;
    if (fds[1].revents != 0) DrainUdp(m_videoUdp, m_videoChannel);
    if (m_hasAudio && fds[2].revents != 0) DrainUdp(m_audioUdp, m_audioChannel);
    if (fds[0].revents != 0) {
        const IoStatus status = m_rtsp->Pump(*this, Deadline::In(0));
        if (status != IoStatus::kOk && status != IoStatus::kTimedOut) return status;
    }
    return IoStatus::kOk;
}

void LiveStream::DrainUdp(RtpReceiver& receiver, int channel) {
    // At most a burst at a time, so that the connection and a stop are seen.
    for (int i = 0; i < 256; ++i) {
        const size_t length = receiver.Receive(m_datagram.data(), m_datagram.size());
        if (length == 0) return;
        OnInterleaved(static_cast<uint8_t>(channel), m_datagram.data(), length);
    }
}

bool LiveStream::SetUp(const std::string& uri) {
    m_uri = uri;
    const auto wait = m_login->settings().waitMs;
    if (m_rtsp->Connect(Deadline::In(wait)) != IoStatus::kOk) return false;
    RtspResponse response;
    if (m_rtsp->Request("OPTIONS", uri, {}, response, Deadline::In(wait), nullptr) != IoStatus::kOk) return false;
    m_getParameter = response.head.Field("Public").value_or("").find("GET_PARAMETER") != std::string::npos;
    if (m_rtsp->Request("DESCRIBE", uri, {{"Accept", "application/sdp"}}, response, Deadline::In(wait), nullptr) !=
        IoStatus::kOk)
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
    std::string base = response.head.Field("Content-Base").value_or(response.head.Field("Content-Location").value_or(uri));
    if (!description->control.empty() && description->control != "*") base = ResolveControl(base, description->control);
    const SdpMedia* video = nullptr;
    const SdpMedia* audio = nullptr;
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
    m_udp = UdpChosen();
    if (m_udp) m_datagram.resize(64 * 1024);
    if (!SetUpTrack(ResolveControl(base, video->control), 0, m_videoChannel, m_videoUdp)) return false;
    if (audio != nullptr && SupportedAudio(*audio)) {
        m_audio = *audio;
        m_hasAudio = SetUpTrack(ResolveControl(base, audio->control), 2, m_audioChannel, m_audioUdp);
        if (!m_hasAudio) netsdk::trace::Line("audio left out: its SETUP failed");
    } else if (audio != nullptr) {
        netsdk::trace::Line("audio in %s left out", audio->encoding.empty() ? "an unnamed coding" : audio->encoding.c_str());
    }
    m_assembler = std::make_unique<StreamAssembler>(*this, m_video.clockRate, m_video.parameterSets, m_video.frameRate);
    if (m_rtsp->Request("PLAY", base, {{"Range", "npt=0.000-"}}, response, Deadline::In(wait), this) != IoStatus::kOk)
        return false;
    if (response.status != 200) {
        netsdk::trace::Line("PLAY answered %d", response.status);
        return false;
    }
    return true;
}

void LiveStream::Run() {
    const int64_t keepAliveMs = std::max(1000, m_rtsp->sessionTimeoutSeconds() * 1000 / 2);
    const int64_t silenceMs = SilenceLimitMs(m_login->settings());
    auto nextKeepAlive = std::chrono::steady_clock::now() + std::chrono::milliseconds(keepAliveMs);
    bool lost = false;
    while (!m_interrupt.Fired()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextKeepAlive) {
            m_rtsp->Send(m_getParameter ? "GET_PARAMETER" : "OPTIONS", m_uri, Deadline::In(m_login->settings().waitMs));
            nextKeepAlive = now + std::chrono::milliseconds(keepAliveMs);
        }
        const Deadline wait(std::min(nextKeepAlive, now + std::chrono::milliseconds(500)));
        const IoStatus status = m_udp ? PumpUdp(wait) : m_rtsp->Pump(*this, wait);
        if (status == IoStatus::kInterrupted) break;
        if (status == IoStatus::kTimedOut || status == IoStatus::kOk) {
            // Answers to keep-alives alone do not count: the media must flow.
            const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_lastData);
            if (silent.count() < silenceMs) continue;
            netsdk::trace::Line("live stream %d: no data for %lld ms", m_handle, static_cast<long long>(silent.count()));
        } else {
            netsdk::trace::Line("live stream %d: %s", m_handle, m_rtsp->error().c_str());
        }
        lost = true;
        break;
    }
    if (lost) {
        m_rtsp->Close();
        if (m_onLost) m_onLost(*m_login);
        return;
    }
    Teardown();
}

void LiveStream::Teardown() {
    // Bounded by the connect time, whatever the camera does.
    const int32_t wait = std::clamp(m_login->settings().waitMs / 2, 200, std::max(200, m_login->settings().waitMs));
    m_rtsp->SetInterrupt(nullptr);
    RtspResponse response;
    m_rtsp->Request("TEARDOWN", m_uri, {}, response, Deadline::In(wait), nullptr);
    m_rtsp->Close();
}

void LiveStream::OnInterleaved(uint8_t channel, const uint8_t* data, size_t length) {
    m_lastData = std::chrono::steady_clock::now();
    if (m_assembler == nullptr) return;
    const bool video = channel == m_videoChannel;
    const bool audio = m_hasAudio && channel == m_audioChannel;
    if (!video && !audio) {
        if (channel == m_videoChannel + 1 || (m_hasAudio && channel == m_audioChannel + 1)) return;  // RTCP
        if (m_unknownChannelFrames++ == 0)
            netsdk::trace::Line("live stream %d: data for interleaved channel %u, which was not set up, left out", m_handle,
                        channel);
        return;
    }
    const auto packet = ParseRtpPacket(data, length);
    if (!packet) return;
    if (video) {
        if (packet->payloadType != m_video.payloadType) return;
        m_depacketizer.Push(*packet, *m_assembler);
    } else {
        if (packet->payloadType != m_audio.payloadType) return;
        m_assembler->OnAudio(packet->payload, packet->payloadLength, m_audio.encoding == "PCMU", m_audio.clockRate);
    }
}

void LiveStream::OnFrame(const uint8_t* frame, size_t length) {
    std::lock_guard<std::mutex> delivery(m_deliveryLock);
    NetStreamDataCallback callback;
    void* user;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (m_stopped || m_callback == nullptr) return;
        callback = m_callback;
        user = m_user;
    }
    DeliveryScope scope;
    try {
        callback(m_handle, NETSDK_DATA_STREAM, frame, static_cast<uint32_t>(length), user);
    } catch (...) {
        netsdk::trace::Line("a data callback of live stream %d threw", m_handle);
    }
    ++m_delivered;
}

void LiveStream::SetCallback(NetStreamDataCallback callback, void* user) {
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_callback = callback;
    m_user = user;
}

void LiveStream::WaitForDelivery() {
    if (InsideDelivery()) return;
    std::lock_guard<std::mutex> wait(m_deliveryLock);
}

bool LiveStream::ClearCallback(NetStreamDataCallback callback, void* user) {
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (m_callback != callback || m_user != user) return false;
        m_callback = nullptr;
        m_user = nullptr;
    }
    WaitForDelivery();
    return true;
}

void LiveStream::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_stopped = true;
    }
    m_interrupt.Fire();
    WaitForDelivery();
    if (!m_thread.joinable()) return;
    if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();  // stopped from its own callback: it ends once that returns
        return;
    }
    if (InsideDelivery()) return;  // from another callback: joined at clean-up (Join)
    m_thread.join();
}

void LiveStream::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

}  // namespace standard
