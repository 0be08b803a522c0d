/*
 * Answers for one channel number at a time, giving null or an empty list when the device has no
 * such channel.
 */
#include "DeviceContent.h"

#include <limits>

namespace netsdk {

int32_t SimRecording::SizeKB() const {
    // 1025 bytes give (1025 + 1023) / 1024 = 2. A size past the int32_t range is held at its
    // maximum.
    const uint64_t kb = (ByteSize() + 1023) / 1024;
    return kb > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                          : static_cast<int32_t>(kb);
}

DeviceContent::DeviceContent(int32_t channelCount, std::vector<SimChannel> channels,
                             std::shared_ptr<const MediaSource> deviceSource)
    : m_channelCount(channelCount < 0 ? 0 : channelCount),
      m_channels(std::move(channels)),
      m_deviceSource(std::move(deviceSource)) {}

std::shared_ptr<const MediaSource> DeviceContent::LiveSource(int32_t channel) const {
    if (!HasChannel(channel)) return nullptr;
    const auto index = static_cast<size_t>(channel);
    // A listed channel without live media gives null; only channels after the list use the
    // device's source.
    return index < m_channels.size() ? m_channels[index].live : m_deviceSource;
}

const std::vector<SimRecording>& DeviceContent::Recordings(int32_t channel) const {
    // Static, so the returned reference outlives the call.
    static const std::vector<SimRecording> kNone;
    if (!HasChannel(channel) || static_cast<size_t>(channel) >= m_channels.size()) return kNone;
    return m_channels[static_cast<size_t>(channel)].recordings;
}

}  // namespace netsdk
