/*
 * Initialisation always succeeds and holds no state, so calls need no pairing.
 */
#include "ComInit.h"

namespace platform {

bool ComInitialize() { return true; }

void ComUninitialize() {}

}  // namespace platform
