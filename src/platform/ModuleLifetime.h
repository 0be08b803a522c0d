// How long the adapter's own module stays loaded.
#pragma once

namespace platform {

// On Windows the DLL pins itself, staying loaded until the process ends:
// unloading runs its static destructors under the loader lock, where a
// thread of the adapter or of the network library that is still ending
// could never be joined. Elsewhere nothing changes. Cheap to call again.
void KeepLoadedUntilExit();

}  // namespace platform
