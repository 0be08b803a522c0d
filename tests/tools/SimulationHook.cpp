// Preloaded into pexa by the tests (LD_PRELOAD), so that a test that runs
// pexa as a program can still use the network library's control interface
// inside that process. It wraps a few NETSDK_ calls, forwards each to the
// library and then acts on the environment:
//   PEXA_TEST_DELIVERY_RATE=N       downloads deliver N bytes per second
//   PEXA_TEST_DISCONNECT_AFTER=WHAT the device drops the connection right after
//                                   the first successful "login", "live" start
//                                   or "download" start
//   PEXA_TEST_MESSAGE=C,K,S         after a log-in the device reports event
//                                   kind K with status S on channel C
//   PEXA_TEST_IGNORE_CONFIG_WRITES=1 after a log-in the device answers every
//                                   configuration write with success and
//                                   keeps its settings
// Everything runs on the caller's thread; the hook starts no thread.
#include <NetSDK.h>
#include <NetSDKControl.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr int32_t kSetConfigOrdinal = 12;

void* NetworkLibrary() {
    static void* const library = dlopen("libNetSDK.so", RTLD_NOW | RTLD_NOLOAD);
    return library;
}

template <typename Fn>
Fn Real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(NetworkLibrary(), name));
}

bool DisconnectAfter(const char* what) {
    const char* setting = std::getenv("PEXA_TEST_DISCONNECT_AFTER");
    return setting != nullptr && std::strcmp(setting, what) == 0;
}

std::mutex s_lock;  // guards the two below
std::string s_address;
int32_t s_port = 0;

void Disconnect() {
    std::string address;
    int32_t port = 0;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        address = s_address;
        port = s_port;
    }
    static std::once_flag once;
    std::call_once(once, [&] {
        Real<int32_t (*)(const char*, int32_t)>("NETCTL_DisconnectDevice")(address.c_str(), port);
    });
}

// A device message record: channel, event kind, status byte.
void SendMessage(int32_t login) {
    const char* setting = std::getenv("PEXA_TEST_MESSAGE");
    if (setting == nullptr) return;
    int32_t channel = 0;
    int32_t kind = 0;
    unsigned status = 0;
    if (std::sscanf(setting, "%d,%d,%u", &channel, &kind, &status) != 3) return;
    uint8_t record[12] = {};
    std::memcpy(record, &channel, 4);
    std::memcpy(record + 4, &kind, 4);
    record[8] = static_cast<uint8_t>(status);
    Real<void (*)(int32_t, int32_t, const void*, uint32_t)>("NETCTL_DeliverMessage")(1, login, record, sizeof record);
}

void ApplyDeliveryRate() {
    const char* rate = std::getenv("PEXA_TEST_DELIVERY_RATE");
    if (rate == nullptr) return;
    NetDeliverySettings settings{};
    if (Real<int32_t (*)(NetDeliverySettings*)>("NETCTL_GetDelivery")(&settings) == 0) return;
    settings.deliveryRate = static_cast<uint32_t>(std::strtoul(rate, nullptr, 10));
    Real<int32_t (*)(const NetDeliverySettings*)>("NETCTL_SetDelivery")(&settings);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t NETSDK_Init(NetDisconnectCallback cb, void* user) {
    const int32_t result = Real<decltype(&NETSDK_Init)>("NETSDK_Init")(cb, user);
    if (result != 0) ApplyDeliveryRate();
    return result;
}

__attribute__((visibility("default"))) int32_t NETSDK_Login(const char* address, uint16_t port, const char* user,
                                                            const char* password, void* deviceInfo, int32_t reserved,
                                                            int32_t* error) {
    const int32_t login =
        Real<decltype(&NETSDK_Login)>("NETSDK_Login")(address, port, user, password, deviceInfo, reserved, error);
    if (login > 0 && address != nullptr) {
        {
            std::lock_guard<std::mutex> guard(s_lock);
            s_address = address;
            s_port = port;
        }
        if (DisconnectAfter("login")) Disconnect();
        SendMessage(login);
        if (std::getenv("PEXA_TEST_IGNORE_CONFIG_WRITES") != nullptr)
            Real<void (*)(int32_t, int32_t, int32_t)>("NETCTL_ScriptResult")(kSetConfigOrdinal, 1, NETCTL_FOREVER);
    }
    return login;
}

__attribute__((visibility("default"))) int32_t NETSDK_StartLive(int32_t login, const void* liveClientInfo) {
    const int32_t stream = Real<decltype(&NETSDK_StartLive)>("NETSDK_StartLive")(login, liveClientInfo);
    if (stream > 0 && DisconnectAfter("live")) Disconnect();
    return stream;
}

__attribute__((visibility("default"))) int32_t NETSDK_DownloadByFileStream(int32_t login, const void* fileRecord,
                                                                           NetStreamPosCallback onPos,
                                                                           NetStreamRecordCallback onData, void* user) {
    const int32_t stream = Real<decltype(&NETSDK_DownloadByFileStream)>("NETSDK_DownloadByFileStream")(
        login, fileRecord, onPos, onData, user);
    if (stream > 0 && DisconnectAfter("download")) Disconnect();
    return stream;
}

}  // extern "C"
