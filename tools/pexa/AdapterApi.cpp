/*
 * Loads the adapter, and before it an optional network library, then fills a table of function
 * pointers from the adapter's exports. Construction either completes with each listed entry
 * resolved or throws CliFailure after unloading what it had loaded. Both handles belong to the
 * object, and the destructor releases the adapter before the network library. The pointers handed
 * out through Api() are therefore usable only while the object lives.
 */
#include "AdapterApi.h"

#include "CliFailure.h"
#include "Paths.h"

#include "platform/DynamicModules.h"

namespace {

platform::DynamicModules& Modules() { return platform::DynamicModules::System(); }

}  // namespace

AdapterLibrary::AdapterLibrary(const std::string& path, const std::string& networkLibrary) : m_path(path) {
    if (!networkLibrary.empty()) {
        const platform::DynamicModules::LoadResult network = Modules().Load(paths::ForModuleLoader(networkLibrary));
        m_networkLibrary = network.module;
        if (m_networkLibrary == nullptr)
            throw CliFailure(ExitCode::kAdapter, "cannot load the network library " + networkLibrary + ": " +
                                                     platform::DynamicModules::Describe(network.error));
    }
    const platform::DynamicModules::LoadResult loaded = Modules().Load(paths::ForModuleLoader(path));
    m_handle = loaded.module;
    if (m_handle == nullptr) {
        // The destructor does not run for an object whose constructor throws, so the network
        // library has to be released here.
        if (m_networkLibrary != nullptr) Modules().Unload(m_networkLibrary);
        throw CliFailure(ExitCode::kAdapter,
                         "cannot load the adapter " + path + ": " + platform::DynamicModules::Describe(loaded.error));
    }
    // Resolve throws at the first missing export. The handler below then unloads both libraries by
    // hand, adapter first, and passes the same exception on.
    try {
        Resolve(m_api.InitSDK, "Pexa_InitSDK");
        Resolve(m_api.UnInitSDK, "Pexa_UnInitSDK");
        Resolve(m_api.LoginDevice, "Pexa_LoginDevice");
        Resolve(m_api.Logout, "Pexa_Logout");
        Resolve(m_api.StartRealPlay, "Pexa_StartRealPlay");
        Resolve(m_api.StopRealPlay, "Pexa_StopRealPlay");
        Resolve(m_api.StartTalk, "Pexa_StartTalk");
        Resolve(m_api.StopTalk, "Pexa_StopTalk");
        Resolve(m_api.SendTalkData, "Pexa_SendTalkData");
        Resolve(m_api.GetDevConfig, "Pexa_GetDevConfig");
        Resolve(m_api.SetDevConfig, "Pexa_SetDevConfig");
        Resolve(m_api.MakeKeyFrame, "Pexa_MakeKeyFrame");
        Resolve(m_api.SendPtzCtrl, "Pexa_SendPtzCtrl");
        // The string has to match the exported name letter for letter. The compiler does not check
        // it, so a changed spelling shows up only as a failed load.
        Resolve(m_api.QueryRecrodFile, "Pexa_QueryRecrodFile");
        Resolve(m_api.PlaybackByRecordFile, "Pexa_PlaybackByRecordFile");
        Resolve(m_api.DownLoadByRecordFile, "Pexa_DownLoadByRecordFile");
        Resolve(m_api.PlaybackByTime, "Pexa_PlaybackByTime");
        Resolve(m_api.PlaybackControl, "Pexa_PlaybackControl");
        Resolve(m_api.PausePlayback, "Pexa_PausePlayback");
        Resolve(m_api.StopPlayback, "Pexa_StopPlayback");
        Resolve(m_api.StopDownLoad, "Pexa_StopDownLoad");
        Resolve(m_api.SeekPlayBack, "Pexa_SeekPlayBack");
        Resolve(m_api.SearchDevice, "Pexa_SearchDevice");
        Resolve(m_api.SetMessageCallback, "Pexa_SetMessageCallback");
        Resolve(m_api.SynDeviceTime, "Pexa_SynDeviceTime");
        Resolve(m_api.IoControl, "Pexa_IoControl");
    } catch (...) {
        Modules().Unload(m_handle);
        if (m_networkLibrary != nullptr) Modules().Unload(m_networkLibrary);
        throw;
    }
}

AdapterLibrary::~AdapterLibrary() {
    if (m_handle != nullptr) Modules().Unload(m_handle);
    if (m_networkLibrary != nullptr) Modules().Unload(m_networkLibrary);
}

// Fn is deduced from the table member, whose type comes from the adapter's header through
// decltype, so the cast yields the declared signature. The name string alone decides which export
// is bound, so member and string must be kept in step.
template <typename Fn>
void AdapterLibrary::Resolve(Fn& function, const char* name) {
    function = reinterpret_cast<Fn>(Modules().FindEntry(m_handle, name));
    if (function == nullptr)
        throw CliFailure(ExitCode::kAdapter, "the adapter " + m_path + " does not export " + name);
}
