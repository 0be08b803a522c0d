#include "platform/ModuleLifetime.h"

namespace platform {

void KeepLoadedUntilExit() {}

}  // namespace platform
