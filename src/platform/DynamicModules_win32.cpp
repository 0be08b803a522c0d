#include "platform/DynamicModules.h"

#include "platform/WideText.h"

#include <windows.h>

namespace platform {

const int DynamicModules::kOutOfMemory = ERROR_NOT_ENOUGH_MEMORY;

// LOAD_WITH_ALTERED_SEARCH_PATH: the module's own folder is searched first
// for its dependencies. The error is GetLastError(): 126 when the file or a
// dependency is missing (or the path names a folder), 193 when the file is
// no module for this process. The path is UTF-8, as the current directory
// is read (CurrentDirectory.h).
DynamicModules::LoadResult DynamicModules::Load(const std::string& path) {
    LoadResult result;
    const std::wstring widePath = WideFromUtf8(path);
    ::SetLastError(0);
    result.module = ::LoadLibraryExW(widePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (result.module == nullptr) {
        const DWORD error = ::GetLastError();
        result.error = error != 0 ? static_cast<int>(error) : ERROR_MOD_NOT_FOUND;
    }
    return result;
}

void* DynamicModules::FindEntry(void* module, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void DynamicModules::Unload(void* module) { ::FreeLibrary(static_cast<HMODULE>(module)); }

std::string DynamicModules::Describe(int error) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(error);
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message + " (" + std::to_string(error) + ")";
}

DynamicModules& DynamicModules::System() {
    static DynamicModules modules;
    return modules;
}

}  // namespace platform
