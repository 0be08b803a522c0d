// The adapter library loaded at run time, and its 26 exports looked up by
// name. Nothing else of the adapter is reached.
#pragma once

#include <pexa_adapter.h>

#include <string>

struct AdapterApi {
    decltype(&Pexa_InitSDK) InitSDK = nullptr;
    decltype(&Pexa_UnInitSDK) UnInitSDK = nullptr;
    decltype(&Pexa_LoginDevice) LoginDevice = nullptr;
    decltype(&Pexa_Logout) Logout = nullptr;
    decltype(&Pexa_StartRealPlay) StartRealPlay = nullptr;
    decltype(&Pexa_StopRealPlay) StopRealPlay = nullptr;
    decltype(&Pexa_StartTalk) StartTalk = nullptr;
    decltype(&Pexa_StopTalk) StopTalk = nullptr;
    decltype(&Pexa_SendTalkData) SendTalkData = nullptr;
    decltype(&Pexa_GetDevConfig) GetDevConfig = nullptr;
    decltype(&Pexa_SetDevConfig) SetDevConfig = nullptr;
    decltype(&Pexa_MakeKeyFrame) MakeKeyFrame = nullptr;
    decltype(&Pexa_SendPtzCtrl) SendPtzCtrl = nullptr;
    decltype(&Pexa_QueryRecrodFile) QueryRecrodFile = nullptr;
    decltype(&Pexa_PlaybackByRecordFile) PlaybackByRecordFile = nullptr;
    decltype(&Pexa_DownLoadByRecordFile) DownLoadByRecordFile = nullptr;
    decltype(&Pexa_PlaybackByTime) PlaybackByTime = nullptr;
    decltype(&Pexa_PlaybackControl) PlaybackControl = nullptr;
    decltype(&Pexa_PausePlayback) PausePlayback = nullptr;
    decltype(&Pexa_StopPlayback) StopPlayback = nullptr;
    decltype(&Pexa_StopDownLoad) StopDownLoad = nullptr;
    decltype(&Pexa_SeekPlayBack) SeekPlayBack = nullptr;
    decltype(&Pexa_SearchDevice) SearchDevice = nullptr;
    decltype(&Pexa_SetMessageCallback) SetMessageCallback = nullptr;
    decltype(&Pexa_SynDeviceTime) SynDeviceTime = nullptr;
    decltype(&Pexa_IoControl) IoControl = nullptr;
};

// Owns the loaded library (the platform's module loading: dlopen with
// RTLD_NOW, or LoadLibraryExW); unloads it when destroyed.
class AdapterLibrary {
public:
    // Throws CliFailure (adapter) when the library cannot be loaded or lacks
    // one of the exports.
    // `networkLibrary`, when given, is loaded first so that the adapter's
    // import of the network library binds to it.
    explicit AdapterLibrary(const std::string& path, const std::string& networkLibrary = std::string());
    ~AdapterLibrary();
    AdapterLibrary(const AdapterLibrary&) = delete;
    AdapterLibrary& operator=(const AdapterLibrary&) = delete;

    const AdapterApi& Api() const { return m_api; }

private:
    template <typename Fn>
    void Resolve(Fn& function, const char* name);

    std::string m_path;
    void* m_networkLibrary = nullptr;  // unloaded after the adapter
    void* m_handle = nullptr;
    AdapterApi m_api;
};
