// One live stream: an RTSP session (TCP interleaved) set up at start, then
// a thread of its own that reads the media (RtspMediaSession) and delivers
// device stream format frames to the data callback.
#pragma once

#include "LoginSession.h"
#include "RtspMediaSession.h"

#include <NetSDK.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace standard {

class LiveStream : public std::enable_shared_from_this<LiveStream>, public FrameSink {
public:
    using LostReport = std::function<void(LoginSession&)>;

    LiveStream(int32_t handle, std::shared_ptr<LoginSession> login, LostReport onLost);
    ~LiveStream();

    // GetStreamUri, then OPTIONS, DESCRIBE, SETUP and PLAY; false (with a
    // trace line saying why) when the stream cannot run.
    bool Start(int32_t channel, int32_t selector);
    // The RTSP part of Start, at a stream address of the device.
    bool StartAt(const std::string& address);

    int32_t handle() const { return m_handle; }
    LoginSession& login() { return *m_login; }

    // Callbacks: the set and clear calls of NetSDK.h. Clearing waits for a
    // delivery in progress unless made from inside a callback.
    void SetCallback(NetStreamDataCallback callback, void* user);
    bool ClearCallback(NetStreamDataCallback callback, void* user);

    // Ends the stream: no delivery starts afterwards; waits for the one in
    // progress and for the thread (TEARDOWN included) unless called from
    // inside a callback, when the thread ends on its own after it returns.
    void Stop();

    // Waits for the thread of a stream stopped from inside a callback.
    void Join();

    uint64_t FramesDelivered() const { return m_delivered.load(); }

private:
    void Run();
    void OnFrame(const uint8_t* frame, size_t length) override;
    void WaitForDelivery();

    const int32_t m_handle;
    std::shared_ptr<LoginSession> m_login;
    LostReport m_onLost;
    Interrupt m_interrupt;
    RtspMediaSession m_media;  // used by the stream's thread only once it runs

    // Guards the callback and the stop flag.
    std::mutex m_stateLock;
    NetStreamDataCallback m_callback = nullptr;
    void* m_user = nullptr;
    bool m_stopped = false;
    // Held for the length of each delivery, so that a stop can wait for it.
    std::mutex m_deliveryLock;
    std::atomic<uint64_t> m_delivered{0};
    std::thread m_thread;
};

}  // namespace standard
