// The NETSDK_ operations of NetSDK.h for standard devices.
#include "DeviceControl.h"
#include "DeviceSearch.h"
#include "FileSearch.h"
#include "Library.h"
#include "Trace.h"

#include <NetSDK.h>

#include <exception>

#if defined(_WIN32)
// Puts the function into the library's export table. The extern "C" block below is needed as well,
// since it keeps C++ name mangling off the names callers look up.
#define NETSDK_EXPORT __declspec(dllexport)
#else
// Keeps the function visible to callers even when the library is built with hidden symbols by
// default.
#define NETSDK_EXPORT __attribute__((visibility("default")))
#endif

using standard::Library;

namespace {

// Runs the body of an operation and turns an exception into a trace line and the result 0, since
// callers across the C interface cannot be expected to handle C++ exceptions. Being noexcept, it
// ends the process if an exception leaves a handler. A body must return something convertible to
// int32_t on every path.
template <typename Body>
int32_t Guarded(const char* name, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        netsdk::trace::Line("%s failed: %s", name, error.what());
    } catch (...) {
        // Catches what is not derived from std::exception; there is no text to trace, so only the
        // operation is named.
        netsdk::trace::Line("%s failed", name);
    }
    return 0;
}

}  // namespace

extern "C" {

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_Init(NetDisconnectCallback cb, void* user) {
    // __func__ is evaluated here, outside the lambda, and so names the exported function in the
    // trace. Inside the lambda it would be the name of the call operator. The same holds for the
    // other operations.
    return Guarded(__func__, [&] { return Library::Instance().Init(cb, user); });
}

NETSDK_EXPORT void NETSDK_CALL NETSDK_Cleanup(void) {
    // The lambda returns 0 only to suit Guarded. The operation itself has no result, so a caller
    // does not learn of an exception; it is only traced.
    Guarded(__func__, [] {
        Library::Instance().Cleanup();
        return 0;
    });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_SetConnectTime(int32_t waitMs, int32_t tries) {
    return Guarded(__func__, [&] { return Library::Instance().SetConnectTime(waitMs, tries); });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_Login(const char* address, uint16_t port, const char* user,
                                               const char* password, void* deviceInfo, int32_t reserved,
                                               int32_t* error) {
    (void)reserved;
    const int32_t result = Guarded(__func__, [&] {
        return Library::Instance().Login(address, port, user, password, deviceInfo, error);
    });
    // Login is the exception to 0 meaning failure: both a 0 from the library and an exception
    // caught by Guarded reach the caller as -1. Other values pass unchanged, negative ones
    // included, so a caller can test for a negative result.
    return result == 0 ? -1 : result;
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_Logout(int32_t login) {
    return Guarded(__func__, [&] { return Library::Instance().Logout(login); });
}

// Takes no login, unlike the two message channel operations below: the callback is set on the
// library, and `user` goes with it.
NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_SetMessageCallback(NetMessageCallback cb, void* user) {
    return Guarded(__func__, [&] { return Library::Instance().SetMessageCallback(cb, user); });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_StartMessageChannel(int32_t login) {
    return Guarded(__func__, [&] { return Library::Instance().StartMessageChannel(login); });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_StopMessageChannel(int32_t login) {
    return Guarded(__func__, [&] { return Library::Instance().StopMessageChannel(login); });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_GetConfig(int32_t login, int32_t command, int32_t channel, void* buffer,
                                                   uint32_t size, int32_t* returned, int32_t timeoutMs) {
    (void)channel;
    (void)timeoutMs;
    return Guarded(__func__, [&] {
        // Cleared before the login is looked up, so that an unknown login or an exception in
        // ReadConfig does not leave the caller with an old length. `returned` may be null here.
        if (returned != nullptr) *returned = 0;
        const auto session = Library::Instance().FindLogin(login);
        return session ? standard::ReadConfig(*session, command, buffer, size, returned) : 0;
    });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_SetConfig(int32_t login, int32_t command, int32_t channel,
                                                   const void* buffer, uint32_t size, int32_t timeoutMs) {
    (void)channel;
    (void)timeoutMs;
    // An unknown login gives 0, the same result as an exception. The channel and the timeout are
    // ignored, as in NETSDK_GetConfig, so passing a shorter timeout does not shorten the call.
    return Guarded(__func__, [&] {
        const auto session = Library::Instance().FindLogin(login);
        return session ? standard::WriteConfig(*session, command, buffer, size) : 0;
    });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_StartLive(int32_t login, const void* liveClientInfo) {
    return Guarded(__func__, [&] {
        // The cast checks nothing: the caller must pass a LiveClientInfo, or null if StartLive is
        // to deal with it. The other operations taking a const void* record or condition rely on
        // the caller in the same way.
        return Library::Instance().StartLive(login, static_cast<const LiveClientInfo*>(liveClientInfo));
    });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_StopLive(int32_t stream, int32_t reserved) {
    (void)reserved;
    return Guarded(__func__, [&] { return Library::Instance().StopLive(stream); });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_SetLiveDataCallback(int32_t stream, NetStreamDataCallback cb, void* user) {
    return Guarded(__func__, [&] { return Library::Instance().SetLiveDataCallback(stream, cb, user); });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_DelLiveDataCallback(int32_t stream, NetStreamDataCallback cb, void* user) {
    return Guarded(__func__, [&] { return Library::Instance().DelLiveDataCallback(stream, cb, user); });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_FindFile(int32_t login, const void* condition, void* files,
                                                  int32_t capacity, int32_t* found, int32_t waitMs) {
    (void)waitMs;
    return Guarded(__func__, [&] {
        if (found != nullptr) *found = 0;
        const auto session = Library::Instance().FindLogin(login);
        // A null `files` is refused only with a capacity above 0. With capacity 0 it goes through,
        // and FindFiles then checks the channel and the times without searching. `found` is
        // already 0 on each of these early returns.
        if (!session || condition == nullptr || (files == nullptr && capacity > 0)) return 0;
        return standard::FindFiles(*session, *static_cast<const NetFindCondition*>(condition),
                                   static_cast<NetFileRecord*>(files), capacity, found);
    });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_PlayBackByFile(int32_t login, const void* fileRecord,
                                                        NetStreamPosCallback onPos, NetStreamDataCallback onData,
                                                        void* user) {
    return Guarded(__func__, [&] {
        // One `user` serves both callbacks here, and the position callback comes before the data
        // callback.
        return Library::Instance().PlayBackByFile(login, static_cast<const NetFileRecord*>(fileRecord), onPos, onData,
                                                  user);
    });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_DownloadByFileStream(int32_t login, const void* fileRecord,
                                                              NetStreamPosCallback onPos,
                                                              NetStreamRecordCallback onData, void* user) {
    return Guarded(__func__, [&] {
        // Differs from NETSDK_PlayBackByFile in the type of the data callback,
        // NetStreamRecordCallback; the two must not be exchanged by a cast.
        return Library::Instance().DownloadByFileStream(login, static_cast<const NetFileRecord*>(fileRecord), onPos,
                                                        onData, user);
    });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_PlayBackByTime(int32_t login, const void* condition,
                                                        NetStreamDataCallback onData, void* dataUser,
                                                        NetStreamPosCallback onPos, void* posUser) {
    return Guarded(__func__, [&] {
        // Here the data callback comes first and each callback has a user pointer of its own, the
        // reverse order of the two operations above. Mind this when copying a call from one to the
        // other.
        return Library::Instance().PlayBackByTime(login, static_cast<const NetFindCondition*>(condition), onData,
                                                  dataUser, onPos, posUser);
    });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_StopPlayBack(int32_t stream) {
    return Guarded(__func__, [&] { return Library::Instance().StopPlayBack(stream); });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_PlayBackControl(int32_t stream, int32_t command, int32_t value) {
    return Guarded(__func__, [&] { return Library::Instance().PlayBackControl(stream, command, value); });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_DownloadByFile(int32_t login, const void* fileRecord,
                                                        const char* fileName, NetDownloadPosCallback cb,
                                                        void* user) {
    return Guarded(__func__, [&] {
        return Library::Instance().DownloadByFile(login, static_cast<const NetFileRecord*>(fileRecord), fileName, cb,
                                                  user);
    });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_PTZControl(int32_t login, int32_t channel, int32_t command,
                                                    int32_t value1, int32_t value2, int32_t value3, int32_t stop) {
    return Guarded(__func__, [&] {
        const auto session = Library::Instance().FindLogin(login);
        // The three values and `stop` are passed on unread; their meaning depends on the command
        // and is settled in ControlPtz. Without a login the result is 0 and no command is sent.
        return session ? standard::ControlPtz(*session, channel, command, value1, value2, value3, stop) : 0;
    });
}

NETSDK_EXPORT int32_t NETSDK_CALL NETSDK_SearchDevice(char* buffer, int32_t size, int32_t* bytes,
                                                      int32_t searchTime) {
    // Needs no login and does not go through Library, but still runs under Guarded.
    return Guarded(__func__, [&] { return standard::SearchDevices(buffer, size, bytes, searchTime); });
}

}  // extern "C"
