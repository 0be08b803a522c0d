#include "platform/DynamicModules.h"

#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <sys/stat.h>

namespace platform {

namespace {

// Why a module file could not be loaded, judged from the file itself.
int CauseFromFile(const std::string& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return errno;
    return S_ISDIR(status.st_mode) ? EISDIR : ENOEXEC;
}

}  // namespace

const int DynamicModules::kOutOfMemory = ENOMEM;

DynamicModules::LoadResult DynamicModules::Load(const std::string& path) {
    LoadResult result;
    errno = 0;
    result.module = ::dlopen(path.c_str(), RTLD_NOW);
    if (result.module == nullptr) {
        // Fetching the message also clears it; the C library then leaves the
        // errno of a failed open of the module or a dependency, and 0 when a
        // file was read but rejected.
        ::dlerror();
        result.error = errno != 0 ? errno : CauseFromFile(path);
    }
    return result;
}

void* DynamicModules::FindEntry(void* module, const char* name) {
    void* entry = ::dlsym(module, name);
    if (entry == nullptr) ::dlerror();
    return entry;
}

void DynamicModules::Unload(void* module) { ::dlclose(module); }

std::string DynamicModules::Describe(int error) { return std::strerror(error); }

DynamicModules& DynamicModules::System() {
    static DynamicModules modules;
    return modules;
}

}  // namespace platform
