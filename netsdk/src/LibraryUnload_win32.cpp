// On Windows the library stays loaded until the process ends: it pins
// itself before its first thread starts. Its lane threads could not be
// joined while it unloads (a thread cannot end while the loader lock is
// held, and unloading holds it); at the end of the process the system ends
// them.
#include "LibraryCore.h"

#include <windows.h>

#include <mutex>

namespace netsdk {

// One reference of its own, never released (Wine does not honour the pin
// flag), and the pin where it is honoured.
void KeepLoadedUntilExit() {
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE self = nullptr;
        const auto address = reinterpret_cast<LPCWSTR>(&KeepLoadedUntilExit);
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &self);
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &self);
    });
}

}  // namespace netsdk

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) ::DisableThreadLibraryCalls(module);
    return TRUE;
}
