#include "DeviceFile.h"

#include "DeliverySettings.h"
#include "DeviceSchedule.h"
#include "DeviceContentFile.h"
#include "MediaCache.h"
#include "SimDeviceStateFile.h"
#include "Trace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <limits>

namespace netsdk {

namespace {

// An optional whole number within [low, high]; false when present but not one.
bool ReadInteger(const QJsonObject& object, const char* key, double low, double high, int32_t& value) {
    const QJsonValue field = object.value(QLatin1String(key));
    if (field.isUndefined()) return true;
    if (!field.isDouble()) return false;
    const double number = field.toDouble();
    if (number != std::floor(number) || number < low || number > high) return false;
    value = static_cast<int32_t>(number);
    return true;
}

// An optional text; false when present but not a text.
bool ReadText(const QJsonObject& object, const char* key, std::string& text) {
    const QJsonValue field = object.value(QLatin1String(key));
    if (field.isUndefined()) return true;
    if (!field.isString()) return false;
    text = field.toString().toStdString();
    return true;
}

bool ReadDeviceWords(const QJsonObject& object, NetDeviceInfo& info) {
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    return ReadInteger(object, "channelCount", kLow, kHigh, info.channelCount) &&
           ReadInteger(object, "alarmInCount", kLow, kHigh, info.alarmInCount) &&
           ReadInteger(object, "alarmOutCount", kLow, kHigh, info.alarmOutCount) &&
           ReadInteger(object, "diskCount", kLow, kHigh, info.diskCount) &&
           ReadInteger(object, "videoChannelCount", kLow, kHigh, info.videoChannelCount) &&
           ReadInteger(object, "ipChannelCount", kLow, kHigh, info.ipChannelCount) &&
           ReadInteger(object, "deviceKind", kLow, kHigh, info.deviceKind);
}

// An optional number within [low, high] (finite); false when present but not one.
bool ReadNumber(const QJsonObject& object, const char* key, double low, double high, double& value) {
    const QJsonValue field = object.value(QLatin1String(key));
    if (field.isUndefined()) return true;
    if (!field.isDouble()) return false;
    const double number = field.toDouble();
    if (!std::isfinite(number) || number < low || number > high) return false;
    value = number;
    return true;
}

bool ReadMessage(const QJsonValue& value, double pace, ScheduledMessage& message) {
    if (!value.isObject()) return false;
    const QJsonObject object = value.toObject();
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    constexpr double kMaxSeconds = 1e9;
    int32_t status = 0;
    message.everySeconds = 0;
    if (!object.contains(QLatin1String("channel")) || !object.contains(QLatin1String("kind")) ||
        !object.contains(QLatin1String("status")) || !object.contains(QLatin1String("afterSeconds")))
        return false;
    if (!ReadInteger(object, "channel", 0, 31, message.channel) ||
        !ReadInteger(object, "kind", kLow, kHigh, message.kind) || !ReadInteger(object, "status", 0, 255, status) ||
        !ReadNumber(object, "afterSeconds", 0, kMaxSeconds, message.afterSeconds) ||
        !ReadNumber(object, "everySeconds", 0, kMaxSeconds, message.everySeconds))
        return false;
    if (object.contains(QLatin1String("everySeconds")) && message.everySeconds <= 0) return false;
    if (message.everySeconds > 0 &&
        message.everySeconds / DeviceSchedule::PaceDivisor(pace) < DeviceSchedule::kShortestIntervalSeconds) {
        trace::Line("device file: message \"everySeconds\" %g at pace %g repeats more often than every %g s",
                    message.everySeconds, pace, DeviceSchedule::kShortestIntervalSeconds);
        return false;
    }
    message.status = static_cast<uint8_t>(status);
    return true;
}

bool ReadSchedule(const QJsonObject& object, double pace, SimDevice& device) {
    const QJsonValue list = object.value(QLatin1String("messages"));
    if (!list.isUndefined()) {
        if (!list.isArray()) return false;
        for (const QJsonValue entry : list.toArray()) {
            ScheduledMessage message;
            if (!ReadMessage(entry, pace, message)) return false;
            device.messages.push_back(message);
        }
    }
    if (!ReadNumber(object, "disconnectAfterSeconds", 0, 1e9, device.disconnectAfterSeconds)) return false;
    return !object.contains(QLatin1String("disconnectAfterSeconds")) || device.disconnectAfterSeconds > 0;
}

// The optional top-level delivery settings, starting from the defaults; false
// when present but not valid.
bool ReadDelivery(const QJsonDocument& document, std::optional<NetDeliverySettings>& delivery) {
    if (!document.isObject()) return true;
    const QJsonValue field = document.object().value(QLatin1String("delivery"));
    if (field.isUndefined()) return true;
    if (!field.isObject()) return false;
    const QJsonObject object = field.toObject();
    NetDeliverySettings settings = DeliverySettings::Defaults();
    constexpr double kMaxWord = std::numeric_limits<uint32_t>::max();
    double rate = settings.deliveryRate, chunkMin = settings.chunkMin, chunkMax = settings.chunkMax;
    if (!ReadNumber(object, "pace", 0, std::numeric_limits<double>::max(), settings.pace) ||
        !ReadNumber(object, "deliveryRate", 0, kMaxWord, rate) ||
        !ReadNumber(object, "chunkMin", 0, kMaxWord, chunkMin) ||
        !ReadNumber(object, "chunkMax", 0, kMaxWord, chunkMax))
        return false;
    if (rate != std::floor(rate) || chunkMin != std::floor(chunkMin) || chunkMax != std::floor(chunkMax))
        return false;
    settings.deliveryRate = static_cast<uint32_t>(rate);
    settings.chunkMin = static_cast<uint32_t>(chunkMin);
    settings.chunkMax = static_cast<uint32_t>(chunkMax);
    if (!DeliverySettings::Valid(settings)) return false;
    delivery = settings;
    return true;
}

// `pace`: the file's, or the default; message intervals are checked against it.
std::optional<SimDevice> ReadDevice(const QJsonValue& value, double pace, MediaCache& media) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    SimDevice device;
    int32_t port = 0;
    const bool read = ReadText(object, "name", device.name) && ReadText(object, "address", device.address) &&
                      ReadInteger(object, "port", 1, 65535, port) && ReadText(object, "user", device.user) &&
                      ReadText(object, "password", device.password) && ReadDeviceWords(object, device.info);
    if (!read || device.address.empty() || port == 0 || !object.contains(QLatin1String("user")))
        return std::nullopt;
    device.port = static_cast<uint16_t>(port);
    if (!ReadSimDeviceState(object, device.address, device.port, *device.state)) return std::nullopt;
    if (!ReadSchedule(object, pace, device)) {
        trace::Line("device file: invalid messages or disconnectAfterSeconds");
        return std::nullopt;
    }
    std::string error;
    device.content = ReadDeviceContent(object, device.info, media, error);
    if (!device.content) {
        trace::Line("device file: %s", error.c_str());
        return std::nullopt;
    }
    return device;
}

}  // namespace

std::optional<DeviceFileContents> ParseDeviceFileContents(const QByteArray& json, const QString& baseDirectory) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        trace::Line("device file: JSON error at offset %d", static_cast<int>(error.offset));
        return std::nullopt;
    }
    const QJsonValue list = document.isArray() ? QJsonValue(document.array())
                                               : document.object().value(QLatin1String("devices"));
    if (!list.isArray()) {
        trace::Line("device file: no list of devices");
        return std::nullopt;
    }
    DeviceFileContents contents;
    if (!ReadDelivery(document, contents.delivery)) {
        trace::Line("device file: invalid delivery settings");
        return std::nullopt;
    }
    std::vector<SimDevice>& devices = contents.devices;
    MediaCache media(baseDirectory.isEmpty() ? QDir::currentPath() : baseDirectory);
    const QJsonArray entries = list.toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const double pace = (contents.delivery ? *contents.delivery : DeliverySettings::Defaults()).pace;
        std::optional<SimDevice> device = ReadDevice(entries.at(i), pace, media);
        if (!device) {
            trace::Line("device file: device %d is not valid", static_cast<int>(i));
            return std::nullopt;
        }
        devices.push_back(std::move(*device));
    }
    return contents;
}

std::optional<std::vector<SimDevice>> ParseDeviceFile(const QByteArray& json, const QString& baseDirectory) {
    std::optional<DeviceFileContents> contents = ParseDeviceFileContents(json, baseDirectory);
    if (!contents) return std::nullopt;
    return std::move(contents->devices);
}

std::optional<std::vector<SimDevice>> ReadDeviceFile(const char* path) {
    std::optional<DeviceFileContents> contents = ReadDeviceFileContents(path);
    if (!contents) return std::nullopt;
    return std::move(contents->devices);
}

std::optional<DeviceFileContents> ReadDeviceFileContents(const char* path) {
    if (path == nullptr) return std::nullopt;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        trace::Line("device file: cannot open %s", path);
        return std::nullopt;
    }
    return ParseDeviceFileContents(file.readAll(), QFileInfo(file).absolutePath());
}

}  // namespace netsdk
