#include "platform/ModuleLifetime.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace platform {

namespace {

std::atomic<void (*)()> g_processExitHandler{nullptr};

}  // namespace

void SetProcessExitHandler(void (*handler)()) { g_processExitHandler.store(handler); }

void RunProcessExitHandler() {
    if (void (*handler)() = g_processExitHandler.load()) handler();
}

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

}  // namespace platform
