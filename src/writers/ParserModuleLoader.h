// The stream parser module as the AVI writers use it: loaded once per process
// from <current directory>/SDK/LUMAR/StreamReaderModule.dll, with its seven
// entries looked up by name. Once loaded it stays loaded, and the handle and
// entries never change, so readers take no lock.
#pragma once

#include <StreamReaderModule.h>

#include <functional>

namespace platform {
class DynamicModules;
}

class ParserModuleLoader {
public:
    struct EntryPoints {
        StreamParserCreateFn create = nullptr;
        StreamParserDestroyFn destroy = nullptr;
        StreamParserInputDataFn inputData = nullptr;
        StreamParserControlFn reset = nullptr;
        StreamParserGetFrameFn getNextFrame = nullptr;
        StreamParserGetFrameFn getNextKeyFrame = nullptr;
        StreamParserControlFn getStreamType = nullptr;
    };

    // Loads the module unless it is loaded (run by every AVI writer's
    // constructor). `beforeLoad` runs under the module lock just before a
    // load is attempted. Returns whether the module is loaded. A failed
    // attempt prints the diagnostic line; the next call tries again.
    static bool EnsureLoaded(const std::function<void()>& beforeLoad = {});

    // The module's handle; null until loaded.
    static void* Handle();
    // The entries; all null until loaded, and null for an entry the module
    // lacks.
    static const EntryPoints& Entries();

    // Tests only: forgets (and unloads) the module and the count of failed
    // attempts, and loads through `modules` from now on (null: the platform's
    // loader). No writer may be using the module.
    static void ResetForTesting(platform::DynamicModules* modules = nullptr);
};
