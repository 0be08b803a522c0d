// The control interface's view of the simulated devices' PTZ state
// (NetSDKControl.h).
#include "ExportedApi.h"

#include "CallGuard.h"
#include "LibraryCore.h"

using namespace netsdk;

extern "C" {

int32_t NETCTL_DevicePtzState(const char* address, uint16_t port, NetPtzState* state) {
    return GuardedCall(__func__, [&] {
        if (address == nullptr || state == nullptr) return 0;
        const std::optional<SimDevice> device = LibraryCore::Instance().devices().Find(address, port);
        if (!device) return 0;
        *state = device->state->Ptz();
        return 1;
    });
}

}  // extern "C"
