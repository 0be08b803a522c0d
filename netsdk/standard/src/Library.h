// The state of the standard devices' library: initialisation, the logins
// and the live streams by handle, and the callbacks registered.
#pragma once

#include "LiveStream.h"
#include "LoginSession.h"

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

    std::shared_ptr<LoginSession> FindLogin(int32_t login);

private:
    Library() = default;
    void ReportLost(LoginSession& login);
    void DeliverMessage(int32_t login, const NetAlarmInfo& record);
    std::shared_ptr<LiveStream> FindStream(int32_t stream);
    void EndStreams(const std::vector<std::shared_ptr<LiveStream>>& streams);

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
    // Streams stopped from inside a callback: their threads are joined at clean-up.
    std::vector<std::shared_ptr<LiveStream>> m_finishing;
};

}  // namespace standard
