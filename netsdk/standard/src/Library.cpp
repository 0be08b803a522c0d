/*
 * Maps the integer handles of the C interface to login sessions and streams, and passes losses and
 * messages on to the registered callbacks. m_lock guards the tables, settings and callback
 * pointers, and is held only to look up, copy or change them. It is released before a session or
 * stream is started or stopped and before a callback runs, because those may take long or call
 * back into this class. Shared pointers copied out under the lock keep an object alive while it is
 * used, even if another thread removes its handle.
 */
#include "Library.h"

#include "Delivery.h"
#include "SocketApi.h"
#include "Trace.h"

#include <NetSDKControl.h>

#include <cstring>

namespace standard {

namespace {

constexpr int64_t kWatchIntervalMs = 2000;
constexpr size_t kMaxStreams = 256;

int64_t WatchIntervalMs() {
    // Tests shorten the interval at which an open message channel checks the device.
    if (const char* value = std::getenv("NETSDK_STANDARD_WATCH_MS")) {
        // Text that isn't a number parses as 0 and falls back to 2000 ms, as 49 and 600001 do.
        // strtol stops at the first character that doesn't fit, so "100ms" gives 100.
        const long parsed = std::strtol(value, nullptr, 10);
        if (parsed >= 50 && parsed <= 600000) return parsed;
    }
    return kWatchIntervalMs;
}

}  // namespace

Library& Library::Instance() {
    static Library library;
    return library;
}

int32_t Library::Init(NetDisconnectCallback callback, void* user) {
    if (!StartSockets()) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    m_initialised = true;
    m_disconnect = callback;
    m_disconnectUser = user;
    return 1;
}

// Takes m_lock itself, so the caller must have released it. Inside a delivery the streams are also
// put into m_finishing, which keeps them alive after their handles are gone; Cleanup takes that
// list over and, outside a delivery, joins its streams.
void Library::EndStreams(const std::vector<std::shared_ptr<LiveStream>>& streams) {
    for (const auto& stream : streams) stream->Stop();
    if (InsideDelivery()) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_finishing.insert(m_finishing.end(), streams.begin(), streams.end());
    }
}

void Library::Cleanup() {
    std::map<int32_t, std::shared_ptr<LoginSession>> logins;
    std::vector<std::shared_ptr<LiveStream>> streams;
    std::vector<std::shared_ptr<LiveStream>> finishing;
    std::vector<std::shared_ptr<ReplayStream>> replays;
    std::vector<std::shared_ptr<ReplayStream>> finishingReplays;
    {
        // Everything is taken out of the tables in one step, so no other call finds a half-closed
        // library. With the logins gone ReportLost stays silent, as it looks its login up there,
        // and with m_initialised false a Login still under way is refused when it ends.
        std::lock_guard<std::mutex> guard(m_lock);
        logins.swap(m_logins);
        for (auto& entry : m_streams) streams.push_back(entry.second);
        m_streams.clear();
        for (auto& entry : m_replays) replays.push_back(entry.second);
        m_replays.clear();
        finishing.swap(m_finishing);
        finishingReplays.swap(m_finishingReplays);
        m_initialised = false;
    }
    for (auto& entry : logins) entry.second->Stop();
    EndStreams(streams);
    EndReplays(replays);
    for (auto& entry : logins) entry.second->StopWatching();
    if (!InsideDelivery()) {
        for (auto& stream : finishing) stream->Join();
        EventChannel::JoinStopped();
        for (auto& replay : finishingReplays) replay->Join();
    }
    // The callbacks are cleared last, so a message that arrives while the channels are being
    // stopped can still be delivered.
    std::lock_guard<std::mutex> guard(m_lock);
    m_disconnect = nullptr;
    m_disconnectUser = nullptr;
    m_message = nullptr;
    m_messageUser = nullptr;
}

int32_t Library::SetConnectTime(int32_t waitMs, int32_t tries) {
    if (waitMs < 0 || tries < 0) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    // Zero asks for the default: SetConnectTime(0, 3) restores the wait of a fresh ConnectSettings
    // and sets three tries. Login copies the settings as it starts, so one already under way keeps
    // its old values.
    m_settings.waitMs = waitMs == 0 ? ConnectSettings().waitMs : waitMs;
    m_settings.tries = tries == 0 ? 1 : tries;
    return 1;
}

int32_t Library::Login(const char* address, uint16_t port, const char* user, const char* password, void* info,
                       int32_t* error) {
    auto refuse = [error](int32_t code) {
        if (error != nullptr) *error = code;
        return -1;
    };
    ConnectSettings settings;
    int32_t handle;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_initialised) return refuse(NETSDK_ERR_NOT_INITIALISED);
        if (address == nullptr || user == nullptr || password == nullptr) return refuse(NETSDK_ERR_BAD_ARGUMENT);
        // Stops before the increment below could overflow. Handles are not given out again: a
        // login that fails later still uses up its number.
        if (m_nextLogin == INT32_MAX) return refuse(NETSDK_ERR_NO_HANDLE);
        settings = m_settings;
        handle = m_nextLogin++;
    }
    auto session = std::make_shared<LoginSession>(handle, address, port, Credentials{user, password}, settings);
    NetDeviceInfo filled{};
    // Runs without the lock, so other calls go on while the device answers; that is why
    // m_initialised is checked a second time before the session is stored.
    const int32_t code = session->LogIn(filled);
    if (code != NETSDK_ERR_NONE) return refuse(code);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_initialised) return refuse(NETSDK_ERR_NOT_INITIALISED);  // cleaned up meanwhile
        m_logins[handle] = session;
    }
    if (info != nullptr) std::memcpy(info, &filled, sizeof filled);
    if (error != nullptr) *error = NETSDK_ERR_NONE;
    return handle;
}

std::shared_ptr<LoginSession> Library::FindLogin(int32_t login) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_logins.find(login);
    return found == m_logins.end() ? nullptr : found->second;
}

std::shared_ptr<LiveStream> Library::FindStream(int32_t stream) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_streams.find(stream);
    return found == m_streams.end() ? nullptr : found->second;
}

int32_t Library::Logout(int32_t login) {
    std::shared_ptr<LoginSession> session;
    std::vector<std::shared_ptr<LiveStream>> streams;
    std::vector<std::shared_ptr<ReplayStream>> replays;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_logins.find(login);
        if (found == m_logins.end()) return 0;
        // Held here before the entry is erased: the session must outlive the comparison by address
        // below and the stopping of its streams.
        session = found->second;
        m_logins.erase(found);
        // The login's streams end with it (TEARDOWN); their handles stay until stopped.
        for (auto& entry : m_streams)
            if (&entry.second->login() == session.get()) streams.push_back(entry.second);
        for (auto& entry : m_replays)
            if (&entry.second->login() == session.get()) replays.push_back(entry.second);
    }
    session->Stop();
    EndStreams(streams);
    EndReplays(replays);
    session->StopWatching();
    return 1;
}

void Library::ReportLost(LoginSession& login) {
    // A stream and the message channel may notice the same loss, and the result of MarkLost
    // decides which of them goes on to report it.
    if (!login.MarkLost()) return;
    NetDisconnectCallback callback;
    void* user;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_logins.find(login.handle()) == m_logins.end()) return;  // logged out meanwhile
        callback = m_disconnect;
        user = m_disconnectUser;
    }
    netsdk::trace::Line("%s:%u is lost (login %d)", login.host().c_str(), login.port(), login.handle());
    if (callback == nullptr) return;
    DeliveryScope scope;
    // An exception from the application must not pass into the stream or watcher that reported the
    // loss.
    try {
        callback(login.handle(), login.host().c_str(), login.port(), user);
    } catch (...) {
        netsdk::trace::Line("the disconnection callback threw");
    }
}

int32_t Library::SetMessageCallback(NetMessageCallback callback, void* user) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_message = callback;
    m_messageUser = user;
    return 1;
}

void Library::DeliverMessage(int32_t login, const NetAlarmInfo& record) {
    NetMessageCallback callback;
    void* user;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Both are copied under one lock, so a callback is never paired with the user pointer of
        // another registration.
        callback = m_message;
        user = m_messageUser;
    }
    if (callback != nullptr) callback(login, reinterpret_cast<const char*>(&record), sizeof record, user);
}

int32_t Library::StartMessageChannel(int32_t login) {
    const auto session = FindLogin(login);
    if (!session || session->Lost()) return 0;
    // The callbacks below hold this plain pointer, which doesn't keep the session alive, so they
    // must not run once the session is gone.
    LoginSession* raw = session.get();
    // A device with an event service: its subscription also notices the
    // device going away. Without one: a watcher that asks for its clock.
    if (session->device().Offers(Service::kEvents)) {
        session->StartEvents({[this, login](const NetAlarmInfo& record) { DeliverMessage(login, record); },
                              [this, raw] { ReportLost(*raw); }, [raw] { return raw->Lost(); }});
        return 1;
    }
    session->StartWatching(WatchIntervalMs(), [this, raw] { ReportLost(*raw); });
    return 1;
}

int32_t Library::StopMessageChannel(int32_t login) {
    const auto session = FindLogin(login);
    if (!session) return 0;
    session->StopWatching();  // from inside a callback: without waiting
    return 1;
}

int32_t Library::StartLive(int32_t login, const LiveClientInfo* request) {
    if (request == nullptr) return 0;
    const auto session = FindLogin(login);
    if (!session || session->Lost()) return 0;
    // The number is taken before the stream starts, since the stream is built with it, and is lost
    // if Start fails. Only a started stream enters the table, so until then SetLiveDataCallback
    // and StopLive don't find the handle.
    const int32_t handle = NewStreamHandle();
    if (handle <= 0) return handle;
    auto stream = std::make_shared<LiveStream>(handle, session, [this](LoginSession& lost) { ReportLost(lost); });
    if (!stream->Start(request->channel, request->streamSelector)) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    m_streams[handle] = stream;
    return handle;
}

// Live and replay streams share the limit and the numbering. With 200 live and 56 replay streams
// open the next request gets NETSDK_DEVICE_BUSY; 0 means that the numbers have run out. StartLive
// hands either value on to its caller.
int32_t Library::NewStreamHandle() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_streams.size() + m_replays.size() >= kMaxStreams) return NETSDK_DEVICE_BUSY;
    if (m_nextStream == INT32_MAX) return 0;
    return m_nextStream++;
}

int32_t Library::StopLive(int32_t stream) {
    std::shared_ptr<LiveStream> found;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto entry = m_streams.find(stream);
        if (entry == m_streams.end()) return 0;
        // Keeps the stream alive past the erase, so that it can be stopped after the lock is
        // released.
        found = entry->second;
        m_streams.erase(entry);
    }
    EndStreams({found});
    return 1;
}

int32_t Library::SetLiveDataCallback(int32_t stream, NetStreamDataCallback callback, void* user) {
    const auto found = FindStream(stream);
    if (!found) return 0;
    found->SetCallback(callback, user);
    return 1;
}

int32_t Library::DelLiveDataCallback(int32_t stream, NetStreamDataCallback callback, void* user) {
    const auto found = FindStream(stream);
    if (!found) return 0;
    // A callback is removed by naming it together with its user pointer; 0 means an unknown stream
    // or that ClearCallback declined.
    return found->ClearCallback(callback, user) ? 1 : 0;
}

}  // namespace standard
