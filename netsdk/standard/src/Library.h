// The state of the standard devices' library: initialisation, the logins,
// the live streams and the replays (playbacks, downloads) by handle, and the
// callbacks registered. The replay operations are in LibraryReplays.cpp.
#pragma once

#include "LiveStream.h"
#include "LoginSession.h"
#include "ReplayStream.h"

#include <NetSDK.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace standard {

class Library {
public:
    static Library& Instance();

    int32_t Init(NetDisconnectCallback callback, void* user);
    void Cleanup();
    int32_t SetConnectTime(int32_t waitMs, int32_t tries);
    int32_t Login(const char* address, uint16_t port, const char* user, const char* password, void* info,
                  int32_t* error);
    int32_t Logout(int32_t login);
    int32_t SetMessageCallback(NetMessageCallback callback, void* user);
    int32_t StartMessageChannel(int32_t login);
    int32_t StopMessageChannel(int32_t login);
    int32_t StartLive(int32_t login, const LiveClientInfo* request);
    int32_t StopLive(int32_t stream);
    int32_t SetLiveDataCallback(int32_t stream, NetStreamDataCallback callback, void* user);
    int32_t DelLiveDataCallback(int32_t stream, NetStreamDataCallback callback, void* user);
    int32_t PlayBackByFile(int32_t login, const NetFileRecord* record, NetStreamPosCallback onPos,
                           NetStreamDataCallback onData, void* user);
    int32_t PlayBackByTime(int32_t login, const NetFindCondition* condition, NetStreamDataCallback onData,
                           void* dataUser, NetStreamPosCallback onPos, void* posUser);
    int32_t DownloadByFileStream(int32_t login, const NetFileRecord* record, NetStreamPosCallback onPos,
                                 NetStreamRecordCallback onData, void* user);
    int32_t DownloadByFile(int32_t login, const NetFileRecord* record, const char* fileName,
                           NetDownloadPosCallback callback, void* user);
    int32_t StopPlayBack(int32_t stream);
    int32_t PlayBackControl(int32_t stream, int32_t command, int32_t value);

    std::shared_ptr<LoginSession> FindLogin(int32_t login);

private:
    Library() = default;
    void ReportLost(LoginSession& login);
    void DeliverMessage(int32_t login, const NetAlarmInfo& record);
    std::shared_ptr<LiveStream> FindStream(int32_t stream);
    void EndStreams(const std::vector<std::shared_ptr<LiveStream>>& streams);
    void EndReplays(const std::vector<std::shared_ptr<ReplayStream>>& replays);
    // A handle for a new stream of either kind: 0 when none is left,
    // NETSDK_DEVICE_BUSY when as many streams run as the library serves.
    int32_t NewStreamHandle();
    int32_t StartReplay(int32_t login, ReplayKind kind, const void* request, bool byTime, ReplayTargets targets);

    // Guards every member below; never held while calling into the network
    // or a callback.
    std::mutex m_lock;
    bool m_initialised = false;
    NetDisconnectCallback m_disconnect = nullptr;
    void* m_disconnectUser = nullptr;
    NetMessageCallback m_message = nullptr;
    void* m_messageUser = nullptr;
    ConnectSettings m_settings;
    int32_t m_nextLogin = 1;
    int32_t m_nextStream = 1;
    std::map<int32_t, std::shared_ptr<LoginSession>> m_logins;
    std::map<int32_t, std::shared_ptr<LiveStream>> m_streams;
    std::map<int32_t, std::shared_ptr<ReplayStream>> m_replays;
    // Streams stopped from inside a callback: their threads are joined at clean-up.
    std::vector<std::shared_ptr<LiveStream>> m_finishing;
    std::vector<std::shared_ptr<ReplayStream>> m_finishingReplays;
};

}  // namespace standard
