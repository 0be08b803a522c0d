// The control interface's side of the simulated streams (NetSDKControl.h):
// delivery settings, stream states and disconnecting devices.
#include "ExportedApi.h"

#include "CallGuard.h"
#include "LibraryCore.h"

using namespace netsdk;

extern "C" {

// Returns 0 for null or refused settings, and then wakes no pump.
int32_t NETCTL_SetDelivery(const NetDeliverySettings* settings) {
    return GuardedCall(__func__, [&] {
        if (settings == nullptr || !LibraryCore::Instance().delivery().Set(*settings)) return 0;
        // The settings are stored before the pumps are woken; the other way round, a pump could
        // wake to the old ones.
        LibraryCore::Instance().pumps().WakeAll();
        return 1;
    });
}

int32_t NETCTL_GetDelivery(NetDeliverySettings* settings) {
    return GuardedCall(__func__, [&] {
        if (settings == nullptr) return 0;
        *settings = LibraryCore::Instance().delivery().Get();
        return 1;
    });
}

// Any value but 0 turns reuse on. The setting is read at each start, so it affects the numbering
// of later streams, not handles already given out.
void NETCTL_SetHandleReuse(int32_t reuse) {
    GuardedVoidCall(__func__, [&] { LibraryCore::Instance().delivery().SetReuseHandles(reuse != 0); });
}

int32_t NETCTL_StreamState(int32_t stream, NetStreamState* state) {
    return GuardedCall(__func__, [&] {
        // The null test comes first, so a null state is never dereferenced.
        return state != nullptr && LibraryCore::Instance().pumps().State(stream, *state) ? 1 : 0;
    });
}

int32_t NETCTL_SimulatedStreams(void) {
    return GuardedCall(__func__, [] { return LibraryCore::Instance().pumps().Running(); });
}

// Passes on the result of the disconnection as it is.
int32_t NETCTL_DisconnectDevice(const char* address, int32_t port) {
    return GuardedCall(__func__, [&] { return LibraryCore::Instance().disconnections().Disconnect(address, port); });
}

}  // extern "C"
