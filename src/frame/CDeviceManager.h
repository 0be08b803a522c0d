// The one object behind every export: initialisation and release of the
// network library, log-in and log-out, device events, and the operations that
// the other areas (live view, recordings, device control) add in their own
// files.
//
// Locks, in the order they may be taken (never while a client callback runs):
//   1. s_instanceLock (CDeviceManager.cpp): the live manager pointer.
//   2. m_searchLock: the record-search start and its callback.
//   3. m_stateLock: the message-state registry.
//   4. the session registry's lock, then a session's delivery lock (taken
//      one at a time, never both; the registry's is held around a gate's
//      only to begin a StopAll's stop), and the callback slots' own locks.
#pragma once

#include "frame/CallbackSlot.h"
#include "frame/ChannelStateTable.h"
#include "media/SessionRegistry.h"

#include <pexa_adapter.h>

#include <QMutex>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

class CMyThread;
class CStreamSession;

class CDeviceManager {
public:
    // The live manager, created on first use (guarded: two first calls at
    // once create one manager).
    static std::shared_ptr<CDeviceManager> GetInstance();
    // Forgets the live manager; it is destroyed once the last holder lets go.
    static void FreeInstance();
    // The live manager if `user` is it, else null. Callbacks of the network
    // library use this, so a stale user value is never dereferenced.
    static std::shared_ptr<CDeviceManager> FromUser(void* user);

    CDeviceManager();
    ~CDeviceManager();
    CDeviceManager(const CDeviceManager&) = delete;
    CDeviceManager& operator=(const CDeviceManager&) = delete;

    // Initialisation and log-in.
    uint8_t InitSDK(int32_t adapterId);
    void UnInitSDK();
    int32_t LoginDevice(const char* address, int32_t port, const char* user, const char* password,
                        LoginInfo* info, int32_t unused);
    int32_t Logout(int32_t login);
    int32_t AdapterId() const { return m_adapterId.load(); }

    // Device events.
    void SetMessageCallback(int32_t kind, void* callback, void* user);
    void DispatchDeviceMessage(int32_t login, const uint8_t* record, uint32_t length);
    void DispatchDisconnect(int32_t login, const char* address, int32_t port);

    // Live view.
    int32_t StartRealPlay(int32_t login, int32_t channel, int32_t streamArg, int32_t unused,
                          StreamDataCallback data, void* user);
    uint8_t StopRealPlay(int32_t stream);

    // Stream deliveries from the network library.
    void DeliverStreamData(int32_t stream, int32_t dataType, const uint8_t* data, uint32_t length);
    int32_t DeliverStreamPos(int32_t stream, uint32_t total, uint32_t done);

    // Recordings.
    int32_t QueryRecordFile(const RecordQuery* query, RecordQueryCallback callback, void* user);
    int32_t PlaybackByRecordFile(int32_t login, int32_t unused, const RecordFileInfo* file,
                                 StreamPosCallback pos, StreamDataCallback data, void* user);
    int32_t PlaybackByTime(int32_t login, int32_t channel, uint32_t start, uint32_t end,
                           StreamPosCallback pos, StreamDataCallback data, void* user);
    uint8_t PlaybackControl(int32_t stream, int32_t code, int32_t value);
    uint8_t PausePlayback(int32_t stream, uint8_t pauseFlag);
    uint8_t SeekPlayBack(int32_t stream, int32_t first, int32_t second);
    uint8_t StopPlayback(int32_t stream);
    int32_t DownLoadByRecordFile(int32_t login, int32_t unused, const RecordFileInfo* file,
                                 const char* fileName, StreamPosCallback progress, void* user);
    uint8_t StopDownLoad(int32_t stream);

    // Device control.
    uint8_t GetDevConfig(int32_t login, int32_t type, int32_t channel, void* buffer,
                         int32_t timeoutMs, bool raw);
    uint8_t SetDevConfig(int32_t login, int32_t type, int32_t channel, void* buffer);
    uint8_t SearchDevice(FoundDeviceInfo* devices, int32_t* count, int32_t searchTime);
    uint8_t SendPtzCtrl(int32_t login, int32_t channel, int32_t code, const PtzParams* params);

    // Files a session under its handle; a session still filed under the
    // same handle is ended first.
    void FileSession(int32_t stream, std::shared_ptr<CStreamSession> session);
    // Ends a removed session: no client callback after this returns (unless
    // called inside one), watchdog stopped, writer closed.
    static void EndSession(std::shared_ptr<CStreamSession> session);
    SessionRegistry& Sessions() { return m_sessions; }

private:
    static int32_t QueryThreadProc(void* request);
    void StopWorker();

    CallbackSlot<DeviceMessageCallback> m_messageCallback;
    CallbackSlot<DisconnectCallback> m_disconnectCallback;
    CMyThread* m_worker;  // record searches, one long-lived thread; owned
    std::atomic<int32_t> m_adapterId{0};

    SessionRegistry m_sessions;

    QMutex m_searchLock;  // makes the pending-search test and the start one step; guards the three below
    bool m_searchPending = false;  // a search was started and its report has not begun
    RecordQueryCallback m_searchCallback = nullptr;
    void* m_searchUser = nullptr;

    QMutex m_stateLock;  // guards m_channelStates
    std::map<int32_t, ChannelStateTable> m_channelStates;  // login handle -> last statuses
};
