#include "DeviceFile.h"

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

std::optional<SimDevice> ReadDevice(const QJsonValue& value, MediaCache& media) {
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
    std::string error;
    device.content = ReadDeviceContent(object, device.info, media, error);
    if (!device.content) {
        trace::Line("device file: %s", error.c_str());
        return std::nullopt;
    }
    return device;
}

}  // namespace

std::optional<std::vector<SimDevice>> ParseDeviceFile(const QByteArray& json, const QString& baseDirectory) {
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
    std::vector<SimDevice> devices;
    MediaCache media(baseDirectory.isEmpty() ? QDir::currentPath() : baseDirectory);
    const QJsonArray entries = list.toArray();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        std::optional<SimDevice> device = ReadDevice(entries.at(i), media);
        if (!device) {
            trace::Line("device file: device %d is not valid", static_cast<int>(i));
            return std::nullopt;
        }
        devices.push_back(std::move(*device));
    }
    return devices;
}

std::optional<std::vector<SimDevice>> ReadDeviceFile(const char* path) {
    if (path == nullptr) return std::nullopt;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        trace::Line("device file: cannot open %s", path);
        return std::nullopt;
    }
    return ParseDeviceFile(file.readAll(), QFileInfo(file).absolutePath());
}

}  // namespace netsdk
