#include "LibraryCore.h"

namespace netsdk {

void KeepLoadedUntilExit() {}

namespace {

// Lane and stream threads must end before the library's code is unmapped;
// then the core goes too, so unloading the library leaks nothing.
struct CloseLanesAtUnload {
    ~CloseLanesAtUnload() {
        LibraryCore& core = LibraryCore::Instance();
        core.schedule().End();
        core.lanes().Close();
        core.pumps().EndAll();
        delete &core;
    }
} s_closeLanesAtUnload;

}  // namespace

}  // namespace netsdk
