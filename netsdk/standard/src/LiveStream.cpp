/*
 * Asks a device for a stream address, opens and plays it over RTSP on the caller's thread, then
 * hands the session to a thread that pumps media until a stop or a loss. Frames come back through
 * OnFrame on their way to the registered callback. Two locks divide the work: m_stateLock covers
 * the callback and the stop flag for moments, m_deliveryLock covers a whole delivery so that
 * clearing and stopping can wait for it. The object must be owned by a shared_ptr before it is
 * started, because the thread takes its own reference.
 */
#include "LiveStream.h"

#include "Delivery.h"
#include "Trace.h"
#include "Url.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace standard {

namespace {

// The match is exact: "udp" chooses UDP, while "UDP", an empty value or an unset variable does
// not.
bool UdpChosen() {
    const char* value = std::getenv("NETSDK_STANDARD_RTSP_TRANSPORT");
    return value != nullptr && std::strcmp(value, "udp") == 0;
}

}  // namespace

// m_login and m_interrupt are declared before m_media, so both exist when m_media is built from
// them. The login must not be null, as its settings are read here.
LiveStream::LiveStream(int32_t handle, std::shared_ptr<LoginSession> login, LostReport onLost)
    : m_handle(handle),
      m_login(std::move(login)),
      m_onLost(std::move(onLost)),
      m_media("live stream " + std::to_string(handle), m_login->settings().waitMs, &m_interrupt, *this) {}

LiveStream::~LiveStream() { Stop(); }

// Selector 0 takes the main profile and every other value the sub profile. With two channels,
// channel 0 or 1 passes the range test and 2 or -1 returns false before the device is asked.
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
        WriteRtspStreamSetup(w, ns::kMedia);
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
    if (!m_media.Open(url->host, url->port, m_login->credentials(), UrlText(*url), {}, UdpChosen())) return false;
    RtspResponse response;
    // Both tests are needed: the exchange itself can fail, and a device can answer with a status
    // other than 200.
    if (m_media.Request("PLAY", {{"Range", "npt=0.000-"}}, response) != IoStatus::kOk || response.status != 200) {
        netsdk::trace::Line("live stream %d: PLAY %s", m_handle,
                            response.status != 0 ? std::to_string(response.status).c_str() : m_media.Error().c_str());
        m_media.Close();
        return false;
    }
    // The thread keeps the stream alive until it ends, also when it was
    // stopped from its own callback and forgotten by the library.
    m_thread = std::thread([self = shared_from_this()] { self->Run(); });
    return true;
}

void LiveStream::Run() {
    const int64_t keepAliveMs = m_media.KeepAliveIntervalMs();
    const int64_t silenceMs = RtspMediaSession::SilenceLimitMs(m_login->settings().waitMs);
    auto nextKeepAlive = std::chrono::steady_clock::now() + std::chrono::milliseconds(keepAliveMs);
    bool lost = false;
    while (!m_interrupt.Fired()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextKeepAlive) {
            m_media.KeepAlive();
            nextKeepAlive = now + std::chrono::milliseconds(keepAliveMs);
        }
        // The wait ends at the next keep-alive or after 500 ms, whichever is sooner: 200 ms when
        // the keep-alive is due in 200, 500 when it is due in 30000. This also keeps the silence
        // test below running.
        const IoStatus status = m_media.Pump(Deadline(std::min(nextKeepAlive, now + std::chrono::milliseconds(500))));
        if (status == IoStatus::kInterrupted) break;
        if (status == IoStatus::kTimedOut || status == IoStatus::kOk) {
            // Answers to keep-alives alone do not count: the media must flow.
            const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                      m_media.LastData());
            // With a limit of 10000 ms, a silence of 9999 goes on and one of 10000 counts as a
            // loss.
            if (silent.count() < silenceMs) continue;
            netsdk::trace::Line("live stream %d: no data for %lld ms", m_handle, static_cast<long long>(silent.count()));
        } else {
            netsdk::trace::Line("live stream %d: %s", m_handle, m_media.Error().c_str());
        }
        lost = true;
        break;
    }
    // A lost connection is closed without a TEARDOWN, and the loss is reported on this thread.
    // Only a stopped stream says goodbye to the device.
    if (lost) {
        m_media.Close();
        if (m_onLost) m_onLost(*m_login);
        return;
    }
    m_media.Teardown();
}

// m_deliveryLock is taken first and held throughout. m_stateLock is released before the callback
// runs, so the callback may itself set or clear callbacks or stop the stream without blocking on
// it.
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
    // An exception that left the thread's function would end the whole process.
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

// Taking the lock and dropping it at once is the wait. A thread already inside a delivery must
// skip it, or it would wait for a mutex it holds itself.
void LiveStream::WaitForDelivery() {
    if (InsideDelivery()) return;
    std::lock_guard<std::mutex> wait(m_deliveryLock);
}

// Both callback and user must match what is registered; otherwise nothing changes and no wait
// takes place.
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

// The flag is set before the wait, so a frame that arrives later is dropped by OnFrame. A repeated
// call after the join finds no joinable thread and returns.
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
