// What a simulated device holds beyond its log-in: its channels, the media
// each channel shows live, and the recordings of each channel.
#pragma once

#include "MediaSource.h"

#include <NetSDK.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace netsdk {

struct SimRecording {
    int32_t channel = 0;
    int32_t type = 1;
    std::string fileName;  // at most 108 bytes
    NetFileTime start{};   // as the device file gives them
    NetFileTime end{};
    int64_t startSeconds = 0;  // the same instants, seconds since 1970 UTC
    int64_t endSeconds = 0;
    std::shared_ptr<const MediaSource> source;

    uint64_t Ticks() const { return static_cast<uint64_t>(endSeconds - startSeconds) * MediaSource::kFrameRate; }
    // Bytes of the recording in the stream format.
    uint64_t ByteSize() const { return source->OffsetOfTick(Ticks()); }
    // ByteSize in KiB, rounded up.
    int32_t SizeKB() const;
};

struct SimChannel {
    std::shared_ptr<const MediaSource> live;  // null: the channel sends no live stream
    std::vector<SimRecording> recordings;     // by start time
};

class DeviceContent {
public:
    // `channelCount` channels; the first `channels.size()` as given, the rest
    // showing `deviceSource` live, without recordings.
    DeviceContent(int32_t channelCount, std::vector<SimChannel> channels,
                  std::shared_ptr<const MediaSource> deviceSource);

    int32_t ChannelCount() const { return m_channelCount; }
    bool HasChannel(int32_t channel) const { return channel >= 0 && channel < m_channelCount; }
    // The live media of a channel, or null.
    std::shared_ptr<const MediaSource> LiveSource(int32_t channel) const;
    // The recordings of a channel by start time (none for a channel that does not exist).
    const std::vector<SimRecording>& Recordings(int32_t channel) const;

private:
    int32_t m_channelCount;
    std::vector<SimChannel> m_channels;
    std::shared_ptr<const MediaSource> m_deviceSource;
};

}  // namespace netsdk
