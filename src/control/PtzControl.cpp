// Pan/tilt/zoom: one call of the network library's PTZ operation per client
// command.
#include "control/MapPtzCommand.h"
#include "frame/CDeviceManager.h"
#include "netlib/NetLib.h"

uint8_t CDeviceManager::SendPtzCtrl(int32_t login, int32_t channel, int32_t code, const PtzParams* params) {
    if (params == nullptr) return 0;
    const std::optional<int32_t> command = control::MapPtzCommand(code);
    if (!command) return 0;
    const control::PtzCall call = control::ArrangePtzCall(*command, *params);
    return netlib::LowByte(
        NETSDK_PTZControl(login, channel, call.command, call.first, call.second, call.third, call.stop));
}
