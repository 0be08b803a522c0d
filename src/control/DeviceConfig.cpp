// Reading and writing device settings: the client's configuration types
// mapped onto the network library's configuration commands.
#include "control/ChannelNameConfig.h"
#include "control/ConfigRecords.h"
#include "control/NetworkConfig.h"
#include "frame/CDeviceManager.h"

#include <cstring>

namespace {

constexpr int32_t kDefaultTimeoutMs = 2000;

// Type 2 involves no device: every device reports the same audio format.
void FillAudioFormat(void* buffer) {
    const AudioFormatInfo format{{1, 2, 16, 8000}};
    std::memcpy(buffer, &format, sizeof format);
}

// The client's record is copied in and out, so fields the read does not
// fill keep their bytes and no alignment is assumed of the client's buffer.
bool ReadNetworkConfigInto(int32_t login, int32_t timeoutMs, void* buffer) {
    DeviceNetConfig config;
    std::memcpy(&config, buffer, sizeof config);
    if (!control::ReadNetworkConfig(login, timeoutMs, config)) return false;
    std::memcpy(buffer, &config, sizeof config);
    return true;
}

}  // namespace

uint8_t CDeviceManager::GetDevConfig(int32_t login, int32_t type, int32_t channel, void* buffer,
                                     int32_t timeoutMs, bool raw) {
    if (buffer == nullptr) return 0;
    const int32_t timeout = timeoutMs == 0 ? kDefaultTimeoutMs : timeoutMs;
    switch (type) {
    case control::kConfigChannelNames: return control::ReadChannelNames(login, channel, buffer, raw);
    case control::kConfigAudioFormat: FillAudioFormat(buffer); return 1;
    case control::kConfigNetwork: return ReadNetworkConfigInto(login, timeout, buffer);
    default: return 0;
    }
}

uint8_t CDeviceManager::SetDevConfig(int32_t login, int32_t type, int32_t channel, void* buffer) {
    if (type != control::kConfigNetwork || buffer == nullptr) return 0;
    DeviceNetConfig config;
    std::memcpy(&config, buffer, sizeof config);
    return control::WriteNetworkConfig(login, channel, config);
}
