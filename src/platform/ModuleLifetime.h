// How long the adapter's own module stays loaded.
#pragma once

namespace platform {

// On Windows the DLL pins itself, staying loaded until the process ends:
// unloading runs its static destructors under the loader lock, where a
// thread of the adapter or of the network library that is still ending
// could never be joined. Elsewhere nothing changes. Cheap to call again.
void KeepLoadedUntilExit();

// The function the adapter runs when the process ends while it is loaded:
// on Windows from DllMain's process detach at the process's end (every other
// thread already ended, the loader lock held: it must not wait for anything);
// elsewhere never. One handler; a later call replaces it. Lock-free.
void SetProcessExitHandler(void (*handler)());

// Runs the handler, if one is set; for the DLL's entry point.
void RunProcessExitHandler();

}  // namespace platform
