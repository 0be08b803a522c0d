/*
 * Turns a device file's JSON into a list of devices and optional delivery settings, or into
 * nothing when the input is bad. ReadDeviceFileContents opens the file and hands its bytes to
 * ParseDeviceFileContents, which reads the top-level settings first, because their pace decides
 * which message intervals a device may use, and then the devices in order. In the small readers an
 * absent key succeeds and leaves the value as it was, so required keys are checked separately. The
 * first invalid device refuses the whole file, so callers never get part of a list.
 */
#include "DeviceFile.h"

#include "DeliverySettings.h"
#include "DeviceContentFile.h"
#include "DeviceSchedule.h"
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
#include <cstdio>
#include <limits>

namespace netsdk {

namespace {

// An optional whole number within [low, high]; false when present but not one.
bool ReadInteger(const QJsonObject& object, const char* key, double low, double high, int32_t& value) {
    const QJsonValue field = object.value(QLatin1String(key));
    if (field.isUndefined()) return true;
    if (!field.isDouble()) return false;
    const double number = field.toDouble();
    // Checked while still a double, because casting a value outside int32_t is undefined. For a
    // port, 80.5 fails the floor comparison and 70000 the upper bound.
    if (number != std::floor(number) || number < low || number > high) return false;
    value = static_cast<int32_t>(number);
    return true;
}

// An optional text without NUL characters; false (with the reason) when
// present but not one.
bool ReadText(const QJsonObject& object, const char* key, std::string& text, std::string& error) {
    const QJsonValue field = object.value(QLatin1String(key));
    if (field.isUndefined()) return true;
    if (!field.isString()) {
        error = std::string("\"") + key + "\" is not a text";
        return false;
    }
    const std::string value = field.toString().toStdString();
    // DeviceDirectory::Find compares the address with a C string, which ends at the first NUL, so
    // an address holding one could never be found.
    if (value.find('\0') != std::string::npos) {
        error = std::string("\"") + key + "\" holds a NUL character";
        return false;
    }
    text = value;
    return true;
}

// The log-in report's counts (0 or more) and the device kind (any whole
// number: kinds the library does not know are reported as they are).
bool ReadDeviceWords(const QJsonObject& object, NetDeviceInfo& info, std::string& error) {
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    // Each row holds a reference into `info`, so the loop writes the report's fields directly. A
    // new count needs only a new row.
    const struct {
        const char* key;
        int32_t& word;
    } counts[] = {{"channelCount", info.channelCount},   {"alarmInCount", info.alarmInCount},
                  {"alarmOutCount", info.alarmOutCount}, {"diskCount", info.diskCount},
                  {"videoChannelCount", info.videoChannelCount}, {"ipChannelCount", info.ipChannelCount}};
    for (const auto& count : counts) {
        if (!ReadInteger(object, count.key, 0, kHigh, count.word)) {
            error = std::string("\"") + count.key + "\" is not a whole number from 0 to 2147483647";
            return false;
        }
    }
    if (!ReadInteger(object, "deviceKind", kLow, kHigh, info.deviceKind)) {
        error = "\"deviceKind\" is not a whole number";
        return false;
    }
    return true;
}

// An optional number within [low, high] (finite); false when present but not one.
bool ReadNumber(const QJsonObject& object, const char* key, double low, double high, double& value) {
    const QJsonValue field = object.value(QLatin1String(key));
    if (field.isUndefined()) return true;
    if (!field.isDouble()) return false;
    const double number = field.toDouble();
    // The bounds are inclusive. Callers that must exclude 0 test for it afterwards.
    if (!std::isfinite(number) || number < low || number > high) return false;
    value = number;
    return true;
}

bool ReadMessage(const QJsonValue& value, double pace, ScheduledMessage& message, std::string& error) {
    // A plain false leaves `error` empty, and ReadDevice then supplies a general reason. Only the
    // interval check further down gives its own text.
    if (!value.isObject()) return false;
    const QJsonObject object = value.toObject();
    constexpr double kLow = std::numeric_limits<int32_t>::min();
    constexpr double kHigh = std::numeric_limits<int32_t>::max();
    constexpr double kMaxSeconds = 1e9;
    int32_t status = 0;
    // 0 stands for a message without "everySeconds"; an explicit 0 is refused below, so the two
    // cannot be confused.
    message.everySeconds = 0;
    // Presence is tested on its own, because ReadInteger and ReadNumber accept a missing key and
    // would leave these fields at their defaults.
    if (!object.contains(QLatin1String("channel")) || !object.contains(QLatin1String("kind")) ||
        !object.contains(QLatin1String("status")) || !object.contains(QLatin1String("afterSeconds")))
        return false;
    if (!ReadInteger(object, "channel", 0, 31, message.channel) ||
        !ReadInteger(object, "kind", kLow, kHigh, message.kind) || !ReadInteger(object, "status", 0, 255, status) ||
        !ReadNumber(object, "afterSeconds", 0, kMaxSeconds, message.afterSeconds) ||
        !ReadNumber(object, "everySeconds", 0, kMaxSeconds, message.everySeconds))
        return false;
    // ReadNumber lets 0 through as its lower bound, so a written 0 is turned away here.
    if (object.contains(QLatin1String("everySeconds")) && message.everySeconds <= 0) return false;
    // Compares the interval as it runs at the file's pace, not as written: with a divisor of 10,
    // an interval of 5 seconds counts as 0.5. A file can thus become invalid by a change of "pace"
    // alone.
    if (message.everySeconds > 0 &&
        message.everySeconds / DeviceSchedule::PaceDivisor(pace) < DeviceSchedule::kShortestIntervalSeconds) {
        char text[160];
        std::snprintf(text, sizeof text, "message \"everySeconds\" %g at pace %g repeats more often than every %g s",
                      message.everySeconds, pace, DeviceSchedule::kShortestIntervalSeconds);
        error = text;
        return false;
    }
    // Fits, since ReadInteger held `status` to 0 to 255.
    message.status = static_cast<uint8_t>(status);
    return true;
}

bool ReadSchedule(const QJsonObject& object, double pace, SimDevice& device, std::string& error) {
    const QJsonValue list = object.value(QLatin1String("messages"));
    // A device without "messages" is valid and keeps an empty list; a value that is not a list
    // refuses the device.
    if (!list.isUndefined()) {
        if (!list.isArray()) return false;
        for (const QJsonValue entry : list.toArray()) {
            ScheduledMessage message;
            if (!ReadMessage(entry, pace, message, error)) return false;
            device.messages.push_back(message);
        }
    }
    if (!ReadNumber(object, "disconnectAfterSeconds", 0, 1e9, device.disconnectAfterSeconds)) return false;
    // Without the key the device keeps its initial value. A written value must be above 0, which
    // ReadNumber's inclusive lower bound does not ensure.
    return !object.contains(QLatin1String("disconnectAfterSeconds")) || device.disconnectAfterSeconds > 0;
}

// The optional top-level delivery settings, starting from the defaults; false
// when present but not valid.
bool ReadDelivery(const QJsonDocument& document, std::optional<NetDeliverySettings>& delivery) {
    // A file that is a bare list of devices has no top-level keys, so `delivery` stays unset.
    if (!document.isObject()) return true;
    const QJsonValue field = document.object().value(QLatin1String("delivery"));
    if (field.isUndefined()) return true;
    if (!field.isObject()) return false;
    const QJsonObject object = field.toObject();
    // Keys the object leaves out keep their defaults, not the settings now in force.
    NetDeliverySettings settings = DeliverySettings::Defaults();
    constexpr double kMaxWord = std::numeric_limits<uint32_t>::max();
    // Read as doubles because ReadInteger stops at the int32_t maximum, while these words go up to
    // 4294967295. A double holds every uint32_t exactly, so the whole-number test and the casts
    // below lose nothing.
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
    // Each value is in range by now; Valid judges the finished set, including defaults that stand
    // beside values from the file. `delivery` is written only after that.
    if (!DeliverySettings::Valid(settings)) return false;
    delivery = settings;
    return true;
}

// The optional top-level "reuseHandles"; false when present but not a boolean.
bool ReadReuseHandles(const QJsonDocument& document, std::optional<bool>& reuse) {
    if (!document.isObject()) return true;
    const QJsonValue field = document.object().value(QLatin1String("reuseHandles"));
    // Leaves `reuse` unset rather than false, so DeviceDirectory::LoadFile can tell "not
    // mentioned" from "switched off".
    if (field.isUndefined()) return true;
    if (!field.isBool()) return false;
    reuse = field.toBool();
    return true;
}

// `pace`: the file's, or the default; message intervals are checked against it.
std::optional<SimDevice> ReadDevice(const QJsonValue& value, double pace, MediaCache& media, std::string& error) {
    if (!value.isObject()) {
        error = "a device is an object";
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    SimDevice device;
    int32_t port = 0;
    // The chain stops at the first failure, so `error` holds the reason for that key. The counts
    // must be read before ReadDeviceContent, which compares the channel list with them.
    if (!ReadText(object, "name", device.name, error) || !ReadText(object, "address", device.address, error) ||
        !ReadText(object, "user", device.user, error) || !ReadText(object, "password", device.password, error) ||
        !ReadDeviceWords(object, device.info, error))
        return std::nullopt;
    if (device.address.empty()) {
        error = "\"address\" is required";
        return std::nullopt;
    }
    // An absent key passes ReadInteger and leaves `port` at 0, which lies outside the accepted
    // range and so marks it as missing.
    if (!ReadInteger(object, "port", 1, 65535, port) || port == 0) {
        error = "\"port\" is required, a whole number from 1 to 65535";
        return std::nullopt;
    }
    // Only presence is required: an empty user name is accepted, and "password" may be left out.
    if (!object.contains(QLatin1String("user"))) {
        error = "\"user\" is required";
        return std::nullopt;
    }
    device.port = static_cast<uint16_t>(port);
    // Comes after the address and port checks, because both are passed on.
    if (!ReadSimDeviceState(object, device.address, device.port, *device.state, error)) return std::nullopt;
    if (!ReadSchedule(object, pace, device, error)) {
        // Keeps the detailed reason for a too short interval and fills in a general one for the
        // other schedule errors.
        if (error.empty()) error = "invalid \"messages\" or \"disconnectAfterSeconds\"";
        return std::nullopt;
    }
    // May set `device.info.channelCount` from the channel list, so the device is complete only
    // after this call.
    device.content = ReadDeviceContent(object, device.info, media, error);
    if (!device.content) return std::nullopt;
    return device;
}

// Returns the empty result itself, so a caller can report and leave in one statement. The trace
// gets the reason even when the caller passes no `refusal`.
std::optional<DeviceFileContents> Refuse(const std::string& why, std::string* refusal) {
    trace::Line("device file: %s", why.c_str());
    if (refusal != nullptr) *refusal = why;
    return std::nullopt;
}

}  // namespace

std::optional<DeviceFileContents> ParseDeviceFileContents(const QByteArray& json, const QString& baseDirectory,
                                                          std::string* refusal) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return Refuse("not JSON: " + error.errorString().toStdString() + " at offset " + std::to_string(error.offset),
                      refusal);
    // Two layouts are accepted: a bare list of devices, or an object with the list under
    // "devices". Only the second can carry "delivery" and "reuseHandles".
    const QJsonValue list = document.isArray() ? QJsonValue(document.array())
                                               : document.object().value(QLatin1String("devices"));
    if (!list.isArray()) return Refuse("no list of devices (\"devices\")", refusal);
    DeviceFileContents contents;
    if (!ReadDelivery(document, contents.delivery)) return Refuse("invalid \"delivery\" settings", refusal);
    if (!ReadReuseHandles(document, contents.reuseHandles))
        return Refuse("\"reuseHandles\" is true or false", refusal);
    std::vector<SimDevice>& devices = contents.devices;
    // One cache serves all devices of the file. An empty base directory, as for JSON that does not
    // come from a file, means the current directory.
    MediaCache media(baseDirectory.isEmpty() ? QDir::currentPath() : baseDirectory);
    const QJsonArray entries = list.toArray();
    // Fixed before the first device is read, since ReadMessage needs it. It comes from this file
    // or the defaults, never from the settings in force.
    const double pace = (contents.delivery ? *contents.delivery : DeliverySettings::Defaults()).pace;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        std::string why;
        std::optional<SimDevice> device = ReadDevice(entries.at(i), pace, media, why);
        // Devices count from 0 in file order, and inner reasons follow: "device 0: channel 2: a
        // recording is an object".
        if (!device) return Refuse("device " + std::to_string(i) + ": " + why, refusal);
        devices.push_back(std::move(*device));
    }
    return contents;
}

std::optional<std::vector<SimDevice>> ParseDeviceFile(const QByteArray& json, const QString& baseDirectory) {
    std::optional<DeviceFileContents> contents = ParseDeviceFileContents(json, baseDirectory);
    if (!contents) return std::nullopt;
    // The move is explicit because returning a member of a local does not move it by itself.
    return std::move(contents->devices);
}

std::optional<std::vector<SimDevice>> ReadDeviceFile(const char* path) {
    std::optional<DeviceFileContents> contents = ReadDeviceFileContents(path);
    if (!contents) return std::nullopt;
    return std::move(contents->devices);
}

std::optional<DeviceFileContents> ReadDeviceFileContents(const char* path, std::string* refusal) {
    if (path == nullptr) return std::nullopt;
    // The path is taken in the system's local 8-bit encoding, as C programs pass it.
    QFile file(QString::fromLocal8Bit(path));
    // Tested before opening, so a directory gets a clear reason instead of a system error text.
    if (QFileInfo(file).isDir()) return Refuse(std::string(path) + " is a directory", refusal);
    if (!file.open(QIODevice::ReadOnly))
        return Refuse(std::string("cannot open ") + path + ": " + file.errorString().toStdString(), refusal);
    // The file's own directory becomes the base for its media, so the result does not depend on
    // where the program was started.
    return ParseDeviceFileContents(file.readAll(), QFileInfo(file).absolutePath(), refusal);
}

}  // namespace netsdk
