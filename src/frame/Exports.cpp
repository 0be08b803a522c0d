// The 26 exported functions. Each obtains the manager and forwards to one of
// its operations; nothing thrown inside reaches the client.
#include "frame/CDeviceManager.h"
#include "platform/ModuleLifetime.h"

#include <pexa_adapter.h>

// C linkage keeps the names unmangled, and default visibility exports them even when the library
// is built with hidden symbols.
#define PEXA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Runs body on the manager and returns its result, or fallback if obtaining the manager or running
// body throws. The pointer from GetInstance is a temporary that lives until body has returned, so
// the manager cannot go away during the call. Result is named explicitly by the callers, so a
// plain 0 serves as a uint8_t fallback.
template <typename Result, typename Body>
Result Guarded(Result fallback, Body&& body) noexcept {
    try {
        return body(*CDeviceManager::GetInstance());
    } catch (...) {
        return fallback;
    }
}

// The same for exports without a result: an exception leaves no trace for the client.
template <typename Body>
void GuardedVoid(Body&& body) noexcept {
    try {
        body(*CDeviceManager::GetInstance());
    } catch (...) {
    }
}

}  // namespace

PEXA_EXPORT uint8_t Pexa_InitSDK(int32_t adapterId) {
    // Stands first and outside Guarded, so it runs even when the manager cannot be obtained or
    // InitSDK fails.
    platform::KeepLoadedUntilExit();
    return Guarded<uint8_t>(0, [&](CDeviceManager& m) { return m.InitSDK(adapterId); });
}

PEXA_EXPORT void Pexa_UnInitSDK(void) {
    try {
        // The manager stays alive until this export (or a delivery still
        // holding it) lets go of it.
        std::shared_ptr<CDeviceManager> manager = CDeviceManager::GetInstance();
        // Shut down first, release second: after FreeInstance the local pointer may be the last
        // owner, and the manager is then destroyed as this block ends.
        manager->UnInitSDK();
        CDeviceManager::FreeInstance();
    } catch (...) {
    }
}

PEXA_EXPORT int32_t Pexa_LoginDevice(const char* address, int32_t port, const char* user,
                                     const char* password, LoginInfo* info, int32_t unused) {
    // Capturing by reference is fine here and below, because Guarded runs the lambda before it
    // returns.
    return Guarded<int32_t>(0, [&](CDeviceManager& m) {
        return m.LoginDevice(address, port, user, password, info, unused);
    });
}

PEXA_EXPORT int32_t Pexa_Logout(int32_t login) {
    return Guarded<int32_t>(0, [&](CDeviceManager& m) { return m.Logout(login); });
}

// The parameter named unused is still forwarded to the manager, as in the login and record file
// exports.
PEXA_EXPORT int32_t Pexa_StartRealPlay(int32_t login, int32_t channel, int32_t streamArg,
                                       int32_t unused, StreamDataCallback data, void* user) {
    return Guarded<int32_t>(0, [&](CDeviceManager& m) {
        return m.StartRealPlay(login, channel, streamArg, unused, data, user);
    });
}

// Unnamed parameters, here and in other exports, only keep the signature; their values have no
// effect.
PEXA_EXPORT uint8_t Pexa_StopRealPlay(int32_t stream, int32_t, int32_t) {
    return Guarded<uint8_t>(0, [&](CDeviceManager& m) { return m.StopRealPlay(stream); });
}

// The three talk exports answer 0 whatever their arguments; Guarded still obtains the manager,
// which the body ignores.
PEXA_EXPORT int32_t Pexa_StartTalk(int32_t, int32_t, int32_t, int32_t) {
    return Guarded<int32_t>(0, [](CDeviceManager&) { return 0; });
}

PEXA_EXPORT uint8_t Pexa_StopTalk(int32_t, int32_t) {
    return Guarded<uint8_t>(0, [](CDeviceManager&) { return uint8_t{0}; });
}

PEXA_EXPORT int32_t Pexa_SendTalkData(int32_t, int32_t, int32_t) {
    return Guarded<int32_t>(0, [](CDeviceManager&) { return 0; });
}

PEXA_EXPORT uint8_t Pexa_GetDevConfig(int32_t login, int32_t type, int32_t channel, void* buffer,
                                      int32_t timeoutMs, int32_t, int32_t rawFlag) {
    // Only the low byte of the flag counts: 0x100 gives false, 0x101 gives true.
    const bool raw = (static_cast<uint32_t>(rawFlag) & 0xFFu) != 0;
    return Guarded<uint8_t>(0, [&](CDeviceManager& m) {
        return m.GetDevConfig(login, type, channel, buffer, timeoutMs, raw);
    });
}

PEXA_EXPORT uint8_t Pexa_SetDevConfig(int32_t login, int32_t type, int32_t channel, void* buffer,
                                      int32_t) {
    return Guarded<uint8_t>(0, [&](CDeviceManager& m) { return m.SetDevConfig(login, type, channel, buffer); });
}

// Fixed answer 0; no request goes to the device.
PEXA_EXPORT uint8_t Pexa_MakeKeyFrame(int32_t, int32_t, int32_t) {
    return Guarded<uint8_t>(0, [](CDeviceManager&) { return uint8_t{0}; });
}

PEXA_EXPORT uint8_t Pexa_SendPtzCtrl(int32_t login, int32_t channel, int32_t code,
                                     const PtzParams* params, int32_t, int32_t, int32_t) {
    return Guarded<uint8_t>(0, [&](CDeviceManager& m) { return m.SendPtzCtrl(login, channel, code, params); });
}

// Falls back to -1 where the other exports with a result use 0, so a caller must not test this one
// against 0 for an exception. The spelling is part of the exported symbol, and changing it would
// break programs linked to it.
PEXA_EXPORT int32_t Pexa_QueryRecrodFile(const RecordQuery* query, RecordQueryCallback cb, void* user) {
    return Guarded<int32_t>(-1, [&](CDeviceManager& m) { return m.QueryRecordFile(query, cb, user); });
}

// One user value is passed along with both callbacks.
PEXA_EXPORT int32_t Pexa_PlaybackByRecordFile(int32_t login, int32_t unused, const RecordFileInfo* file,
                                              StreamPosCallback pos, StreamDataCallback data, void* user) {
    return Guarded<int32_t>(0, [&](CDeviceManager& m) {
        return m.PlaybackByRecordFile(login, unused, file, pos, data, user);
    });
}

// Takes a target file name where playback takes a data callback; the position callback serves as
// progress.
PEXA_EXPORT int32_t Pexa_DownLoadByRecordFile(int32_t login, int32_t unused, const RecordFileInfo* file,
                                              const char* fileName, StreamPosCallback progress,
                                              void* user) {
    return Guarded<int32_t>(0, [&](CDeviceManager& m) {
        return m.DownLoadByRecordFile(login, unused, file, fileName, progress, user);
    });
}

PEXA_EXPORT int32_t Pexa_PlaybackByTime(int32_t login, int32_t channel, uint32_t start, uint32_t end,
                                        StreamPosCallback pos, StreamDataCallback data, void* user) {
    return Guarded<int32_t>(0, [&](CDeviceManager& m) {
        return m.PlaybackByTime(login, channel, start, end, pos, data, user);
    });
}

PEXA_EXPORT uint8_t Pexa_PlaybackControl(int32_t stream, int32_t code, int32_t value) {
    return Guarded<uint8_t>(0, [&](CDeviceManager& m) { return m.PlaybackControl(stream, code, value); });
}

PEXA_EXPORT uint8_t Pexa_PausePlayback(int32_t stream, int32_t, int32_t, int32_t pauseFlag) {
    // Keeps the low byte as a number instead of reducing it to true or false as Pexa_GetDevConfig
    // does: 0x100 becomes 0, 2 stays 2 and -1 becomes 255.
    const auto flag = static_cast<uint8_t>(static_cast<uint32_t>(pauseFlag) & 0xFFu);
    return Guarded<uint8_t>(0, [&](CDeviceManager& m) { return m.PausePlayback(stream, flag); });
}

PEXA_EXPORT uint8_t Pexa_StopPlayback(int32_t stream, int32_t, int32_t) {
    return Guarded<uint8_t>(0, [&](CDeviceManager& m) { return m.StopPlayback(stream); });
}

// Downloads and playbacks have separate stop operations in the manager, though both take a stream
// number.
PEXA_EXPORT uint8_t Pexa_StopDownLoad(int32_t stream, int32_t, int32_t) {
    return Guarded<uint8_t>(0, [&](CDeviceManager& m) { return m.StopDownLoad(stream); });
}

PEXA_EXPORT uint8_t Pexa_SeekPlayBack(int32_t stream, int32_t first, int32_t second, int32_t, int32_t) {
    return Guarded<uint8_t>(0, [&](CDeviceManager& m) { return m.SeekPlayBack(stream, first, second); });
}

// When an exception leads to 0, devices and count hold whatever SearchDevice had written by then.
PEXA_EXPORT uint8_t Pexa_SearchDevice(FoundDeviceInfo* devices, int32_t* count, int32_t searchTime) {
    return Guarded<uint8_t>(0, [&](CDeviceManager& m) { return m.SearchDevice(devices, count, searchTime); });
}

// The callback arrives untyped and is cast according to kind, so the client must pair each kind
// with a function of the matching signature. An unknown kind is ignored, and with no result the
// client is not told. Called from outside a client callback, this can block until running calls of
// the replaced callback return.
PEXA_EXPORT void Pexa_SetMessageCallback(int32_t kind, void* callback, void* user) {
    GuardedVoid([&](CDeviceManager& m) { m.SetMessageCallback(kind, callback, user); });
}

// This and Pexa_IoControl answer 0 without using their arguments.
PEXA_EXPORT uint8_t Pexa_SynDeviceTime(int32_t) {
    return Guarded<uint8_t>(0, [](CDeviceManager&) { return uint8_t{0}; });
}

PEXA_EXPORT uint8_t Pexa_IoControl(int32_t, int32_t, int32_t, int32_t) {
    return Guarded<uint8_t>(0, [](CDeviceManager&) { return uint8_t{0}; });
}
