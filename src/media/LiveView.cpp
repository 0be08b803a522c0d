// Live view: opens a channel's real-time stream and files a session for it.
#include "frame/CDeviceManager.h"
#include "media/CStreamSession.h"
#include "media/StreamCallbacks.h"
#include "netlib/NetLib.h"

#include <QDebug>

namespace {

int32_t StreamSelector(int32_t streamArg) {
    const auto arg = static_cast<uint32_t>(streamArg);
    return (arg >= 2 && arg <= 5) ? 1 : 0;
}

}  // namespace

int32_t CDeviceManager::StartRealPlay(int32_t login, int32_t channel, int32_t streamArg, int32_t /*unused*/,
                                      StreamDataCallback data, void* user) {
    LiveClientInfo live{};
    live.channel = channel;
    live.streamSelector = StreamSelector(streamArg);
    SessionRegistry::StartGuard starting(m_sessions);
    const int32_t stream = NETSDK_StartLive(login, &live);
    qDebug() << "start realplay:" << stream;
    if (!netlib::IsStreamHandle(stream)) return 0;
    if (netlib::LowByteTrue(NETSDK_SetLiveDataCallback(stream, &OnStreamData, this))) {
        auto session = std::make_shared<CStreamSession>(stream);
        session->SetCallbacks(data, nullptr, user);
        FileSession(stream, std::move(session));
    }
    return stream;
}

uint8_t CDeviceManager::StopRealPlay(int32_t stream) {
    // Shut the session first: the library's stop waits for the stream's
    // deliveries, and one of them may be waiting for the session while this
    // runs inside a callback of the same stream. No frame reaches the client
    // after the data callback is withdrawn anyway.
    if (auto session = m_sessions.Peek(stream)) session->Close();
    NETSDK_DelLiveDataCallback(stream, &OnStreamData, this);
    const int32_t stopped = NETSDK_StopLive(stream, 0);
    qDebug() << "DisconnectChannel: " << stream;
    if (netlib::LowByteTrue(stopped)) EndSession(m_sessions.Remove(stream));
    return netlib::LowByte(stopped);
}
