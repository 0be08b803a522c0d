/*
 * Logs in to an ONVIF device and gathers what the library needs from it: clock, time zone,
 * services, channels with their media profiles, and alarm input and output counts. LogIn drives
 * the sequence and turns each failure into a NETSDK error code, while ReadProfiles fills
 * m_channels, whose positions are the channel numbers that live streams ask for. Missing zone or
 * alarm data does not fail the log-in; missing media does. A watcher thread, if one is running, is
 * ended by StopWatching, which the destructor also calls.
 */
#include "LoginSession.h"

#include "Trace.h"

#include <NetSDKControl.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace standard {

namespace {

constexpr int32_t kKindRecorder = 0;
constexpr int32_t kKindCamera = 3;

// A failed call counts as 0, so a device that cannot list its inputs or outputs can still be
// logged in to.
int32_t CountOf(const CallResult& result, const char* element) {
    return result.Ok() ? static_cast<int32_t>(result.body()->Children(element).size()) : 0;
}

}  // namespace

// m_device is built from the members, not the parameters, because host and credentials have been
// moved from by then.
LoginSession::LoginSession(int32_t handle, std::string host, uint16_t port, Credentials credentials,
                           ConnectSettings settings)
    : m_handle(handle),
      m_host(std::move(host)),
      m_port(port),
      m_credentials(std::move(credentials)),
      m_settings(settings),
      m_device(m_host, m_port, m_credentials, m_settings, &m_interrupt) {}

LoginSession::~LoginSession() { StopWatching(); }

// The thread is moved out under the lock, so of two callers only one gets a joinable thread to
// join. The join itself happens outside the lock, so that a watcher needing m_watchLock can still
// finish.
void LoginSession::StopWatching() {
    std::thread watcher;
    {
        std::lock_guard<std::mutex> guard(m_watchLock);
        m_watchStop = true;
        watcher = std::move(m_watcher);
    }
    m_watchWake.notify_all();
    if (!watcher.joinable()) return;
    // A thread cannot join itself, and destroying a joinable std::thread would end the process, so
    // it is detached here.
    if (watcher.get_id() == std::this_thread::get_id()) watcher.detach();  // from its own report
    else watcher.join();
}

// Makes one channel per video source and groups the profiles by the source they use. With sources
// A and B and profiles p1 on A, p2 on B and p3 on A, channel 0 gets p1 as main and p3 as sub, and
// channel 1 gets p2 for both. Profile order in the device's answer therefore decides which is
// main.
bool LoginSession::ReadProfiles() {
    const CallResult sources = m_device.Call(Service::kMedia, [](QXmlStreamWriter& w) {
        w.writeEmptyElement(ns::kMedia, "GetVideoSources");
    });
    if (!sources.Ok()) {
        netsdk::trace::Line("%s:%u GetVideoSources: %s", m_host.c_str(), m_port, sources.error.c_str());
        return false;
    }
    const CallResult profiles = m_device.Call(Service::kMedia, [](QXmlStreamWriter& w) {
        w.writeEmptyElement(ns::kMedia, "GetProfiles");
    });
    if (!profiles.Ok()) {
        netsdk::trace::Line("%s:%u GetProfiles: %s", m_host.c_str(), m_port, profiles.error.c_str());
        return false;
    }
    std::map<std::string, std::vector<std::string>> bySource;
    std::map<std::string, std::pair<int32_t, int32_t>> bitrates;  // video, audio kbit/s by profile
    for (const XmlElement* profile : profiles.body()->Children("Profiles")) {
        const auto token = profile->Attribute("token");
        const std::string source = profile->TextAt("VideoSourceConfiguration/SourceToken");
        // Without a token a profile cannot be asked for, and without a source it belongs to no
        // channel.
        if (!token || source.empty()) continue;
        bySource[source].push_back(*token);
        // toInt gives 0 for text that is not a number, so 0 stands for an unknown bitrate as well.
        bitrates[*token] = {QString::fromStdString(profile->TextAt("VideoEncoderConfiguration/RateControl/BitrateLimit")).toInt(),
                            QString::fromStdString(profile->TextAt("AudioEncoderConfiguration/Bitrate")).toInt()};
    }
    for (const XmlElement* source : sources.body()->Children("VideoSources")) {
        const auto token = source->Attribute("token");
        if (!token) continue;
        ChannelProfiles channel;
        channel.sourceToken = *token;
        const auto& list = bySource[*token];
        // A source without profiles still becomes a channel, with empty profile names, so the
        // sources after it keep their numbers. LiveStream::Start refuses such a channel.
        if (!list.empty()) {
            channel.mainProfile = list[0];
            channel.subProfile = list.size() > 1 ? list[1] : list[0];
            channel.mainBitrateKbps = std::max(0, bitrates[list[0]].first);
            channel.mainAudioKbps = std::max(0, bitrates[list[0]].second);
        }
        m_channels.push_back(channel);
    }
    return true;
}

// A zone text that cannot be parsed leaves m_zone as it was and only writes a trace line.
void LoginSession::ReadZone() {
    const std::string text = m_device.TimeZoneText();
    if (const auto zone = DeviceZone::Parse(text)) {
        m_zone = *zone;
        return;
    }
    netsdk::trace::Line("%s:%u states %s: its local times are taken in this machine's zone", m_host.c_str(), m_port,
                        text.empty() ? "no time zone" : ("the time zone \"" + text.substr(0, 64) + "\", not a POSIX TZ string").c_str());
}

// info is written only once every step that can fail has passed, so a failed log-in leaves the
// caller's structure untouched.
int32_t LoginSession::LogIn(NetDeviceInfo& info) {
    if (!m_device.ReadClock()) {
        netsdk::trace::Line("%s:%u does not answer GetSystemDateAndTime over HTTP (no device there, or HTTPS only)",
                    m_host.c_str(), m_port);
        return NETSDK_ERR_NO_DEVICE;
    }
    ReadZone();
    const CallResult services = m_device.FindServices();
    // Only a refusal or a missing answer ends the log-in here. Other failures go on to the media
    // service test below, which reports this call's error text.
    if (services.status == CallStatus::kRefused) return NETSDK_ERR_CREDENTIALS;
    if (services.status == CallStatus::kNoAnswer || services.status == CallStatus::kStopped) {
        netsdk::trace::Line("%s:%u does not answer GetServices: %s", m_host.c_str(), m_port, services.error.c_str());
        return NETSDK_ERR_NO_DEVICE;
    }
    const CallResult information = m_device.Call(Service::kDevice, [](QXmlStreamWriter& w) {
        w.writeEmptyElement(ns::kDevice, "GetDeviceInformation");
    });
    // A refusal can also come only at this call, after GetServices was answered, so credentials
    // are judged a second time. Other errors are let through, as nothing from the answer itself is
    // used.
    if (information.status == CallStatus::kRefused) {
        netsdk::trace::Line("log-in to %s:%u refused for user %s", m_host.c_str(), m_port, m_credentials.user.c_str());
        return NETSDK_ERR_CREDENTIALS;
    }
    if (information.status == CallStatus::kNoAnswer || information.status == CallStatus::kStopped) {
        netsdk::trace::Line("%s:%u does not answer GetDeviceInformation: %s", m_host.c_str(), m_port,
                    information.error.c_str());
        return NETSDK_ERR_NO_DEVICE;
    }
    if (!m_device.Offers(Service::kMedia)) {
        netsdk::trace::Line("%s:%u does not answer as an ONVIF device: no media service (%s)", m_host.c_str(), m_port,
                    services.Ok() ? "none offered" : services.error.c_str());
        return NETSDK_ERR_NO_DEVICE;
    }
    if (!ReadProfiles()) return NETSDK_ERR_NO_DEVICE;

    int32_t inputs = 0;
    int32_t outputs = 0;
    if (m_device.Offers(Service::kDeviceIo)) {
        inputs = CountOf(m_device.Call(Service::kDeviceIo,
                                       [](QXmlStreamWriter& w) { w.writeEmptyElement(ns::kDeviceIo, "GetDigitalInputs"); }),
                         "DigitalInputs");
        outputs = CountOf(m_device.Call(Service::kDeviceIo,
                                        [](QXmlStreamWriter& w) { w.writeEmptyElement(ns::kDeviceIo, "GetRelayOutputs"); }),
                          "RelayOutputs");
    } else {
        // Relay outputs can still be read from the device service, so only the inputs stay at 0.
        netsdk::trace::Line("%s:%u offers no device IO service: no alarm inputs", m_host.c_str(), m_port);
        outputs = CountOf(m_device.Call(Service::kDevice,
                                        [](QXmlStreamWriter& w) { w.writeEmptyElement(ns::kDevice, "GetRelayOutputs"); }),
                          "RelayOutputs");
    }
    const auto channels = static_cast<int32_t>(m_channels.size());
    std::memset(&info, 0, sizeof info);
    info.channelCount = channels;
    info.videoChannelCount = channels;
    info.alarmInCount = inputs;
    info.alarmOutCount = outputs;
    // The kind is inferred from one trait: a device offering the search service is reported as
    // kKindRecorder, any other as kKindCamera.
    info.deviceKind = m_device.Offers(Service::kSearch) ? kKindRecorder : kKindCamera;
    netsdk::trace::Line("logged in to %s:%u: %d channels, %d alarm inputs, %d outputs", m_host.c_str(), m_port, channels,
                inputs, outputs);
    return NETSDK_ERR_NONE;
}

}  // namespace standard
