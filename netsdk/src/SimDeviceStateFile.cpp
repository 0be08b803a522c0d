/*
 * Reads a device's network settings, channel names and flags from its JSON object into its state.
 * The three parts are read in that order and the first invalid one stops the reading, so parts
 * stored before it stay in the state. A missing key keeps its default, while a key that is present
 * must be valid; JSON null counts as present.
 */
#include "SimDeviceStateFile.h"

#include "AddressText.h"
#include "SimCodePage.h"
#include "Trace.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace netsdk {

namespace {

// Used for the channel names when the device gives no "codePage".
const char* const kDefaultCodePage = "GBK";
const char* const kDefaultMask = "255.255.255.0";

std::optional<int32_t> WholeNumber(const QJsonValue& value, double low, double high) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // The range is checked before the cast, because converting a double outside the int32 range is
    // undefined. 80.0 passes as 80; 80.5 fails the floor test.
    if (number != std::floor(number) || number < low || number > high) return std::nullopt;
    return static_cast<int32_t>(number);
}

// An optional whole number of int32 range; false when present but not one.
bool ReadInt32(const QJsonObject& object, const char* key, int32_t& value) {
    const QJsonValue field = object.value(QLatin1String(key));
    // The value is left alone here, so the caller's default stands.
    if (field.isUndefined()) return true;
    const std::optional<int32_t> number =
        WholeNumber(field, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    if (number) value = *number;
    return number.has_value();
}

// An optional dotted quad; false when present but not one.
bool ReadAddress(const QJsonObject& object, const char* key, uint8_t (&address)[4]) {
    const QJsonValue field = object.value(QLatin1String(key));
    if (field.isUndefined()) return true;
    return field.isString() && ParseAddress(field.toString().toStdString(), address);
}

// An optional text of at most `size` bytes; false when present but not one.
bool ReadBytes(const QJsonObject& object, const char* key, char* target, size_t size) {
    const QJsonValue field = object.value(QLatin1String(key));
    if (field.isUndefined()) return true;
    if (!field.isString()) return false;
    const QByteArray bytes = field.toString().toUtf8();
    // The limit counts UTF-8 bytes, not characters. A text of exactly `size` bytes is accepted and
    // leaves no room for a NUL.
    if (static_cast<size_t>(bytes.size()) > size || bytes.contains('\0')) return false;
    // No NUL is written and the rest of the target is not cleared, so the caller must pass a
    // zeroed field.
    std::memcpy(target, bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

// Builds the whole record in a local and stores it only when every key is valid, so a refused
// "network" leaves the state's record unchanged.
bool ReadNetwork(const QJsonObject& device, const std::string& address, uint16_t port, SimDeviceState& state) {
    NetIpConfig config{};
    ParseAddress(address, config.addressA);  // a host name leaves 0.0.0.0
    ParseAddress(kDefaultMask, config.addressB);
    // The defaults go in before the keys are read, so each key given replaces just its own: a
    // "network" with only "gateway" keeps the device's address, mask and port.
    config.value80 = port;
    const QJsonValue field = device.value(QLatin1String("network"));
    if (!field.isUndefined()) {
        if (!field.isObject()) return false;
        const QJsonObject network = field.toObject();
        if (!ReadAddress(network, "address", config.addressA) || !ReadAddress(network, "mask", config.addressB) ||
            !ReadAddress(network, "gateway", config.addressC) || !ReadInt32(network, "port", config.value80) ||
            !ReadInt32(network, "dataPort", config.value88) ||
            !ReadBytes(network, "label", config.text, sizeof config.text))
            return false;
    }
    state.SetNetIpConfig(config);
    return true;
}

std::optional<QByteArray> HexName(const QJsonValue& entry) {
    const QJsonValue hex = entry.toObject().value(QLatin1String("hex"));
    if (!hex.isString()) return std::nullopt;
    // Characters outside Latin-1 become question marks here and then fail the digit check.
    const QByteArray digits = hex.toString().toLatin1();
    if (digits.size() % 2 != 0) return std::nullopt;
    // QByteArray::fromHex skips characters that are not hex digits, so without this check a
    // mistyped name would be shortened instead of refused. "c4e3" gives the two bytes C4 and E3.
    for (char digit : digits)
        if (!std::isxdigit(static_cast<unsigned char>(digit))) return std::nullopt;
    return QByteArray::fromHex(digits);
}

// A name as the device keeps it: UTF-8 text converted to the device's code
// page and followed by a NUL in its field, or raw bytes given as hex.
std::optional<QByteArray> ChannelName(const QJsonValue& entry, const std::string& codePage) {
    std::optional<QByteArray> name;
    // Raw bytes may fill all 64 bytes of the field.
    size_t limit = SimDeviceState::kChannelNameSize;
    if (entry.isObject()) {
        name = HexName(entry);
    } else if (entry.isString() && !entry.toString().contains(QChar(0))) {
        const std::optional<std::string> converted = FromUtf8(codePage, entry.toString().toStdString());
        if (converted) name = QByteArray(converted->data(), static_cast<qsizetype>(converted->size()));
        // Text gives up one byte to its NUL. In GBK, 31 two-byte characters take 62 bytes and fit,
        // while 32 take 64 and are refused.
        limit -= 1;
    }
    // A failed conversion, bad hex, an entry of another type and a name that is too long all end
    // here, and the caller reports them with one message.
    if (!name || static_cast<size_t>(name->size()) > limit) return std::nullopt;
    return name;
}

bool ReadChannelNames(const QJsonObject& device, SimDeviceState& state, std::string& error) {
    const QJsonValue field = device.value(QLatin1String("channelNames"));
    // Without names there is nothing to convert, so "codePage" is not looked at either.
    if (field.isUndefined()) return true;
    std::string codePage = kDefaultCodePage;
    const QJsonValue page = device.value(QLatin1String("codePage"));
    if (!page.isUndefined()) {
        // The name is later passed on as a C string, which a NUL would cut short.
        if (!page.isString() || page.toString().contains(QChar(0))) {
            error = "\"codePage\" is not an iconv name";
            return false;
        }
        codePage = page.toString().toStdString();
    }
    // The list is checked against the record's 32 fields here, as SetChannelName silently drops a
    // channel beyond them.
    if (!field.isArray() || static_cast<size_t>(field.toArray().size()) > SimDeviceState::kChannelNames) {
        error = "\"channelNames\" is not a list of at most 32 names";
        return false;
    }
    const QJsonArray names = field.toArray();
    // Names are stored as they are read, so a bad entry leaves those before it in the state.
    // Channels past the end of the list keep their empty names.
    for (qsizetype i = 0; i < names.size(); ++i) {
        const std::optional<QByteArray> name = ChannelName(names.at(i), codePage);
        if (!name) {
            error = "\"channelNames\" entry " + std::to_string(i) + " is not a name of at most 63 bytes in " + codePage +
                    " without NUL characters, nor {\"hex\": ...} of at most 64 bytes";
            return false;
        }
        state.SetChannelName(static_cast<size_t>(i), name->constData(), static_cast<size_t>(name->size()));
    }
    return true;
}

bool ReadNetFlags(const QJsonObject& device, SimDeviceState& state) {
    const QJsonValue field = device.value(QLatin1String("netFlags"));
    // Without the key SetNetFlags is not called, and the device does not offer command 37.
    if (field.isUndefined()) return true;
    if (!field.isArray() || field.toArray().size() != static_cast<qsizetype>(SimDeviceState::kNetFlags)) return false;
    uint8_t flags[SimDeviceState::kNetFlags] = {};
    const QJsonArray entries = field.toArray();
    for (size_t i = 0; i < SimDeviceState::kNetFlags; ++i) {
        const std::optional<int32_t> flag = WholeNumber(entries.at(static_cast<qsizetype>(i)), 0, 255);
        if (!flag) return false;
        flags[i] = static_cast<uint8_t>(*flag);
    }
    // Stored only after all four entries have passed, so a bad one does not leave command 37
    // offered.
    state.SetNetFlags(flags);
    return true;
}

}  // namespace

bool ReadSimDeviceState(const QJsonObject& device, const std::string& address, uint16_t port,
                        SimDeviceState& state, std::string& error) {
    if (!ReadNetwork(device, address, port, state)) {
        error = "\"network\" is not valid (dotted quads, whole numbers, a \"label\" of at most 32 bytes without NUL "
                "characters)";
        return false;
    }
    // ReadChannelNames writes its own reason, since it can fail in several ways; the other two
    // readers have one message each, set here.
    if (!ReadChannelNames(device, state, error)) return false;
    if (!ReadNetFlags(device, state)) {
        error = "\"netFlags\" is not a list of four numbers 0..255";
        return false;
    }
    return true;
}

}  // namespace netsdk
