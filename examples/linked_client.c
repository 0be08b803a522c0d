/*
 * A C11 client linked against libPexaAdapter.so: it calls the exports as
 * ordinary functions.
 *
 *   example_linked OUTPUT.avi [ADDRESS [PORT [USER [PASSWORD]]]]
 *
 * Run it with NETSDK_DEVICE_FILE naming the simulated devices (for example
 * examples/devices.json) and, for an AVI file, in a directory that holds
 * SDK/LUMAR/StreamReaderModule.dll (the adapter's library folder).
 */
#include "pexa_api.h"

int main(int argc, char** argv) {
    ExampleTarget target;
    if (!ReadExampleTarget(argc, argv, &target)) return 2;
    const PexaApi api = {
        .InitSDK = Pexa_InitSDK,
        .UnInitSDK = Pexa_UnInitSDK,
        .SetMessageCallback = Pexa_SetMessageCallback,
        .LoginDevice = Pexa_LoginDevice,
        .Logout = Pexa_Logout,
        .QueryRecrodFile = Pexa_QueryRecrodFile,
        .DownLoadByRecordFile = Pexa_DownLoadByRecordFile,
        .StopDownLoad = Pexa_StopDownLoad,
    };
    return DownloadFirstRecording(&api, &target);
}
