// COM initialisation of the calling thread, which the AVI file library needs
// on Windows. Our RIFF/AVI layer needs none: here both are no-ops.
#pragma once

namespace platform {

// True when COM is available on the calling thread (also when it was
// initialised already).
bool ComInitialize();
void ComUninitialize();

}  // namespace platform
