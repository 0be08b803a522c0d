#include "writers/ParserModuleLoader.h"

#include "platform/CurrentDirectory.h"
#include "platform/CurrentDirectoryLock.h"
#include "platform/DynamicModules.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

namespace {

// The module's folder below the current directory and its file name, joined
// with the platform's separator.
const char* const kModuleFolders[] = {"SDK", "LUMAR"};
const char* const kModuleFile = "StreamReaderModule.dll";

// The module lock: serialises the check and the load, so the module is loaded
// at most once; guards the state below while it is written. Constructed when
// the library is loaded.
QMutex s_moduleLock;

// Published by storing s_loaded last (release); readers check it (acquire).
std::atomic<bool> s_loaded{false};
std::atomic<void*> s_handle{nullptr};
ParserModuleLoader::EntryPoints s_entries;
const ParserModuleLoader::EntryPoints s_noEntries;

int s_failedAttempts = 0;                        // under s_moduleLock
platform::DynamicModules* s_modules = nullptr;   // under s_moduleLock; null: the platform's

platform::DynamicModules& Modules() {
    return s_modules != nullptr ? *s_modules : platform::DynamicModules::System();
}

template <typename Entry>
Entry FindEntry(void* module, const char* name) {
    return reinterpret_cast<Entry>(Modules().FindEntry(module, name));
}

void LookUpEntries(void* module) {
    s_entries.create = FindEntry<StreamParserCreateFn>(module, "STREAM_PARSER_Create");
    s_entries.destroy = FindEntry<StreamParserDestroyFn>(module, "STREAM_PARSER_Destroy");
    s_entries.inputData = FindEntry<StreamParserInputDataFn>(module, "STREAM_PARSER_InputData");
    s_entries.reset = FindEntry<StreamParserControlFn>(module, "STREAM_PARSER_Reset");
    s_entries.getNextFrame = FindEntry<StreamParserGetFrameFn>(module, "STREAM_PARSER_GetNextFrame");
    s_entries.getNextKeyFrame = FindEntry<StreamParserGetFrameFn>(module, "STREAM_PARSER_GetNextKeyFrame");
    s_entries.getStreamType = FindEntry<StreamParserControlFn>(module, "STREAM_PARSER_GetStreamType");
}

// The diagnostic line of a failed load, "----<error>--<attempts>":
//   error:    the system's code for the failure, one code space per platform:
//             on POSIX errno values (the failed open of the module or of one
//             of its dependencies, 2 = ENOENT when it is missing; ENOEXEC (8)
//             when the file is no loadable module; reading the current
//             directory; ENOMEM), on Windows GetLastError() values (126 when
//             the module or a dependency is missing, 193 when the file is no
//             module, 8 = ERROR_NOT_ENOUGH_MEMORY, ...);
//   attempts: failed load attempts in this process so far, 1 for the first.
void ReportFailure(int error) {
    ++s_failedAttempts;
    std::printf("----%d--%d\n", error, s_failedAttempts);
    std::fflush(stdout);
}

// Loads the module from below the current directory, which is the module's
// directory during the load (as the module may expect) and is restored after.
// The current-directory lock is held from the reading to the restoring, so no
// relative name of ours is resolved against the module's directory.
void LoadFromCurrentDirectory() {
    platform::CurrentDirectoryLock held;
    std::string saved;
    if (!platform::ReadCurrentDirectory(saved)) {
        ReportFailure(errno);
        return;
    }
    std::string directory = saved;
    for (const char* folder : kModuleFolders) {
        if (directory.empty() || directory.back() != platform::kPathSeparator) directory += platform::kPathSeparator;
        directory += folder;
    }
    const std::string path = directory + platform::kPathSeparator + kModuleFile;
    platform::ChangeCurrentDirectory(directory);  // a missing directory fails the load below
    platform::DynamicModules::LoadResult loaded;
    try {
        loaded = Modules().Load(path);
    } catch (...) {
        platform::ChangeCurrentDirectory(saved);
        throw;
    }
    platform::ChangeCurrentDirectory(saved);
    if (loaded.module == nullptr) {
        ReportFailure(loaded.error);
        return;
    }
    LookUpEntries(loaded.module);
    s_handle.store(loaded.module, std::memory_order_release);
    s_loaded.store(true, std::memory_order_release);
}

}  // namespace

bool ParserModuleLoader::EnsureLoaded(const std::function<void()>& beforeLoad) {
    QMutexLocker lock(&s_moduleLock);
    if (s_loaded.load(std::memory_order_relaxed)) return true;
    if (beforeLoad) beforeLoad();
    try {
        LoadFromCurrentDirectory();
    } catch (const std::bad_alloc&) {
        ReportFailure(platform::DynamicModules::kOutOfMemory);  // building the paths failed; nothing changed
    }
    return s_loaded.load(std::memory_order_relaxed);
}

void* ParserModuleLoader::Handle() { return s_handle.load(std::memory_order_acquire); }

const ParserModuleLoader::EntryPoints& ParserModuleLoader::Entries() {
    return s_loaded.load(std::memory_order_acquire) ? s_entries : s_noEntries;
}

void ParserModuleLoader::ResetForTesting(platform::DynamicModules* modules) {
    QMutexLocker lock(&s_moduleLock);
    void* module = s_handle.exchange(nullptr);
    s_loaded.store(false);
    if (module != nullptr) Modules().Unload(module);
    s_entries = EntryPoints{};
    s_failedAttempts = 0;
    s_modules = modules;
}
