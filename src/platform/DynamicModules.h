// Loading shared modules by path and looking their entries up by name.
// Virtual so that tests can watch or replace the loading.
#pragma once

#include <string>

namespace platform {

class DynamicModules {
public:
    struct LoadResult {
        void* module = nullptr;  // null on failure
        int error = 0;           // why it failed (below)
    };

    DynamicModules() = default;
    DynamicModules(const DynamicModules&) = delete;
    DynamicModules& operator=(const DynamicModules&) = delete;
    virtual ~DynamicModules() = default;

    // Loads the module at `path` (bytes on POSIX, UTF-8 on Windows, as the
    // current directory is read), binding all its symbols at once; its own
    // dependencies are found through its RUNPATH (on Windows in its folder).
    // On failure, `error` is the platform's code: on POSIX the errno of the
    // failed open of the module or one of its dependencies (ENOENT, EACCES,
    // EISDIR, ...), or ENOEXEC when the file is there but is not a loadable
    // module; on Windows GetLastError() (126 missing, 193 no module, ...).
    virtual LoadResult Load(const std::string& path);
    // The entry's address, null when the module lacks it.
    virtual void* FindEntry(void* module, const char* name);
    virtual void Unload(void* module);

    // The platform's code for memory running out (ENOMEM, on Windows
    // ERROR_NOT_ENOUGH_MEMORY), in the same code space as `error`.
    static const int kOutOfMemory;

    // The platform's own loader.
    static DynamicModules& System();
    // A load error as text for people (strerror, or the system's message).
    static std::string Describe(int error);
};

}  // namespace platform
