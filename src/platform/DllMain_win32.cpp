// The adapter DLL's entry point: it needs no per-thread notices. At the
// process's end (reserved not null: every other thread is already ended)
// open files are completed; a DLL unloaded by FreeLibrary never gets here, as
// it pins itself.
#include "platform/ModuleLifetime.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) ::DisableThreadLibraryCalls(module);
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) platform::RunProcessExitHandler();
    return TRUE;
}
