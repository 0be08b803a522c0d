/*
 * Turns the JSON object of one device into its channels, live media and recordings.
 * ReadDeviceContent reads the device's own source first, because each level passes its source
 * down: a channel without "video" takes the device's, a recording without one takes its channel's.
 * The readers return false with a reason at the first breach, and the outer levels put the channel
 * number before it, so one bad recording refuses the whole device. An absent optional key counts
 * as success and leaves the value as it was.
 */
#include "DeviceContentFile.h"

#include "LocalClock.h"
#include "MediaCache.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

namespace netsdk {

namespace {

constexpr int64_t kLongestRecordingSeconds = 24 * 60 * 60;
// Taken from the SDK record's own field, so the limit follows it. A name may fill the field
// completely, with no terminating NUL.
constexpr size_t kFileNameBytes = sizeof(NetFileRecord{}.fileName);

using Source = std::shared_ptr<const MediaSource>;

// The analogue channels, then the IP channels: as many as the log-in report
// counts in all.
int32_t ServedChannels(const NetDeviceInfo& info) {
    // Added in 64 bits, so two large counts cannot overflow: 2147483647 + 1 is then clamped back
    // to 2147483647.
    const int64_t total = int64_t{info.channelCount} + info.ipChannelCount;
    return static_cast<int32_t>(std::clamp<int64_t>(total, 0, std::numeric_limits<int32_t>::max()));
}

QJsonValue Field(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)); }

// An optional text; false when present but not a text.
bool OptionalText(const QJsonObject& object, const char* key, std::string& text) {
    const QJsonValue field = Field(object, key);
    // `text` stays untouched here, so the caller's initial value serves as the default.
    if (field.isUndefined()) return true;
    if (!field.isString()) return false;
    text = field.toString().toStdString();
    return true;
}

// The object's own media ("video" and optional "audio"), or `inherited`.
bool ReadSource(const QJsonObject& object, const Source& inherited, MediaCache& media, Source& source,
                std::string& error) {
    std::string video, audio;
    if (!OptionalText(object, "video", video) || !OptionalText(object, "audio", audio) ||
        video.find('\0') != std::string::npos || audio.find('\0') != std::string::npos) {
        error = "\"video\" and \"audio\" are paths (texts without NUL characters)";
        return false;
    }
    // An empty "video" counts the same as an absent one. Audio alone is refused even when there is
    // a video to inherit, since the two are looked up as a pair.
    if (video.empty()) {
        if (!audio.empty()) {
            error = "\"audio\" without \"video\"";
            return false;
        }
        // `inherited` may be null and this still succeeds: a device or channel may do without
        // media. ReadRecording, which cannot, checks for null itself.
        source = inherited;
        return true;
    }
    source = media.Get(video, audio, error);
    return source != nullptr;
}

bool ReadWallClock(const QJsonObject& object, const char* key, NetFileTime& time, int64_t& seconds,
                   std::string& error) {
    std::string text;
    std::optional<NetFileTime> parsed;
    // A missing key, a value that is not a text and a text that does not parse all leave `parsed`
    // empty, so they end in the same error below.
    if (Field(object, key).isString() && OptionalText(object, key, text)) parsed = localclock::ParseWallClock(text);
    std::optional<int64_t> instant;
    if (parsed)
        instant = localclock::Seconds(parsed->year, parsed->month, parsed->day, parsed->hour, parsed->minute,
                                      parsed->second);
    if (!instant) {
        error = std::string("recording \"") + key + "\" must be a local time \"YYYY-MM-DD hh:mm:ss\"";
        return false;
    }
    // Both outputs are written together and only on success, so the wall-clock fields and the
    // seconds describe the same instant.
    time = *parsed;
    seconds = *instant;
    return true;
}

bool ReadRecordType(const QJsonObject& object, int32_t& type, std::string& error) {
    const QJsonValue field = Field(object, "type");
    // Without the key the recording keeps the type it starts with, 1.
    if (field.isUndefined()) return true;
    const double number = field.toDouble(0);
    if (!field.isDouble() || number != std::floor(number) || number == 0 ||
        number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
        error = "recording \"type\" must be a whole number other than 0";
        return false;
    }
    type = static_cast<int32_t>(number);
    return true;
}

std::string DefaultFileName(int32_t channel, const NetFileTime& start) {
    char name[64];
    // Channel 3 starting 2024-01-15 08:30:00 gives "ch03_20240115083000.rec". The end time plays
    // no part in the name.
    std::snprintf(name, sizeof name, "ch%02d_%04d%02d%02d%02d%02d%02d.rec", static_cast<int>(channel),
                  static_cast<int>(start.year), static_cast<int>(start.month), static_cast<int>(start.day),
                  static_cast<int>(start.hour), static_cast<int>(start.minute), static_cast<int>(start.second));
    return name;
}

bool ReadRecording(const QJsonValue& value, int32_t channel, const Source& channelSource, MediaCache& media,
                   SimRecording& recording, std::string& error) {
    if (!value.isObject()) {
        error = "a recording is an object";
        return false;
    }
    const QJsonObject object = value.toObject();
    recording.channel = channel;
    if (!ReadWallClock(object, "start", recording.start, recording.startSeconds, error) ||
        !ReadWallClock(object, "end", recording.end, recording.endSeconds, error) ||
        !ReadRecordType(object, recording.type, error) ||
        !ReadSource(object, channelSource, media, recording.source, error))
        return false;
    const int64_t length = recording.endSeconds - recording.startSeconds;
    // Equal times are refused and exactly 86400 seconds are accepted. SimRecording::Ticks casts
    // the difference to unsigned, so it relies on the end lying after the start.
    if (length <= 0 || length > kLongestRecordingSeconds) {
        error = "a recording ends after its start, within 24 hours";
        return false;
    }
    // SimRecording::ByteSize uses the source without a null check, so no recording may pass
    // without one.
    if (!recording.source) {
        error = "a recording needs \"video\" (its own, its channel's or its device's)";
        return false;
    }
    if (!OptionalText(object, "fileName", recording.fileName)) {
        error = "recording \"fileName\" is a text";
        return false;
    }
    // A value that is not a text was refused above, so this covers just the absent key. An
    // explicit "" stays empty and fails the next check instead of getting the default name.
    if (!Field(object, "fileName").isString()) recording.fileName = DefaultFileName(channel, recording.start);
    if (recording.fileName.empty() || recording.fileName.size() > kFileNameBytes ||
        recording.fileName.find('\0') != std::string::npos) {
        error = "recording \"fileName\" has 1 to 108 bytes, none of them 0";
        return false;
    }
    return true;
}

bool ReadChannel(const QJsonValue& value, int32_t number, const Source& deviceSource, MediaCache& media,
                 SimChannel& channel, std::string& error) {
    if (!value.isObject()) {
        error = "a channel is an object";
        return false;
    }
    const QJsonObject object = value.toObject();
    if (!ReadSource(object, deviceSource, media, channel.live, error)) return false;
    const QJsonValue list = Field(object, "recordings");
    if (list.isUndefined()) return true;
    if (!list.isArray()) {
        error = "\"recordings\" is a list";
        return false;
    }
    // Names need to be unique within one channel only. Default names count too: two unnamed
    // recordings with the same start collide here.
    std::set<std::string> names;
    for (const QJsonValue& entry : list.toArray()) {
        SimRecording recording;
        if (!ReadRecording(entry, number, channel.live, media, recording, error)) return false;
        if (!names.insert(recording.fileName).second) {
            error = "two recordings of a channel named " + recording.fileName;
            return false;
        }
        channel.recordings.push_back(std::move(recording));
    }
    // Gives the order by start time that SimChannel promises. The stable sort keeps recordings
    // with equal starts in file order.
    std::stable_sort(channel.recordings.begin(), channel.recordings.end(),
                     [](const SimRecording& a, const SimRecording& b) { return a.startSeconds < b.startSeconds; });
    return true;
}

}  // namespace

std::shared_ptr<const DeviceContent> ReadDeviceContent(const QJsonObject& device, NetDeviceInfo& info,
                                                       MediaCache& media, std::string& error) {
    Source deviceSource;
    if (!ReadSource(device, nullptr, media, deviceSource, error)) return nullptr;
    const QJsonValue list = Field(device, "channels");
    // With an empty list, each channel the counts give shows the device's source and has no
    // recordings.
    if (list.isUndefined())
        return std::make_shared<DeviceContent>(ServedChannels(info), std::vector<SimChannel>{}, deviceSource);
    if (!list.isArray()) {
        error = "\"channels\" is a list";
        return nullptr;
    }
    const QJsonArray entries = list.toArray();
    if (entries.size() > std::numeric_limits<int32_t>::max()) return nullptr;
    std::vector<SimChannel> channels(static_cast<size_t>(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!ReadChannel(entries.at(i), static_cast<int32_t>(i), deviceSource, media,
                         channels[static_cast<size_t>(i)], error)) {
            error = "channel " + std::to_string(i) + ": " + error;
            return nullptr;
        }
    }
    const auto listed = static_cast<int32_t>(channels.size());
    // Must come before the check below, which uses the new count. With two channels listed, no
    // "channelCount" and an "ipChannelCount" of 1, the device serves 2 + 1 = 3 channels, the third
    // showing the device's source. With a "channelCount" of 1 instead, 1 + 1 = 2 still covers the
    // list, but a third entry would be refused.
    if (!device.contains(QLatin1String("channelCount"))) info.channelCount = listed;
    if (listed > ServedChannels(info)) {
        error = "more \"channels\" listed than \"channelCount\" and \"ipChannelCount\" give";
        return nullptr;
    }
    return std::make_shared<DeviceContent>(ServedChannels(info), std::move(channels), deviceSource);
}

}  // namespace netsdk
