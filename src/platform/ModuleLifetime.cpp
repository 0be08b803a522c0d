#include "platform/ModuleLifetime.h"

namespace platform {

void KeepLoadedUntilExit() {}

// Nothing ends the process under a running adapter here the way Windows does.
void SetProcessExitHandler(void (*)()) {}

void RunProcessExitHandler() {}

}  // namespace platform
