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
    m_sessions.Reissued(stream);
    if (netlib::LowByteTrue(NETSDK_SetLiveDataCallback(stream, &OnStreamData, this))) {
        auto session = std::make_shared<CStreamSession>(stream, login);
        session->SetCallbacks(data, nullptr, user);
        FileSession(stream, std::move(session));
    }
    return stream;
}

uint8_t CDeviceManager::StopRealPlay(int32_t stream) {
    // Only a stop the library accepts ends the session; after a refused one
    // the data callback stays withdrawn, so no further frame reaches the
    // client until a stop the library accepts. While the library's calls
    // wait for the stream's deliveries, a delivery meeting a busy session
    // parks its chunk instead of waiting (this may run inside a callback of
    // that stream). The session ended is the one found here: once the
    // library has let the handle go, it may issue it to a new stream, whose
    // deliveries never reach this session (StopMark); a session whose handle
    // was issued again meanwhile ends whatever the library answered.
    SessionRegistry::StopMark marking(m_sessions, stream);
    const std::shared_ptr<CStreamSession> session = m_sessions.Peek(stream);
    int32_t stopped = 0;
    {
        CStreamSession::StopInProgress stopping(session);
        NETSDK_DelLiveDataCallback(stream, &OnStreamData, this);
        stopped = NETSDK_StopLive(stream, 0);
        qDebug() << "DisconnectChannel: " << stream;
        if (session && (netlib::LowByteTrue(stopped) || !m_sessions.Holds(stream, session))) {
            m_sessions.RemoveIf(stream, session);
            EndSession(session);
        }
    }
    return netlib::LowByte(stopped);
}
