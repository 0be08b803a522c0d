/*
 * Loads the JSON device file into memory and finds devices in it by address and port. Load reads
 * all bytes, parses them, picks out the device list and converts each object in it with ReadEntry;
 * Find then searches that copy, so later changes to the file are not seen.
 */
#include "DeviceFile.h"

#include "CliFailure.h"
#include "Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The file's bytes; the name is used as given, byte for byte.
std::optional<QByteArray> ReadWholeFile(const std::string& path) {
    std::FILE* file = paths::OpenFile(path, "rb");
    if (file == nullptr) return std::nullopt;
    QByteArray content;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, static_cast<qsizetype>(got));
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // A read error part way drops what was read, so a cut-off file is not parsed as if it were
    // whole.
    if (failed) return std::nullopt;
    return content;
}

// A missing or non-text value becomes an empty string, not an error.
std::string Utf8(const QJsonValue& value) { return value.toString().toUtf8().toStdString(); }

DeviceFileEntry ReadEntry(const QJsonObject& device) {
    DeviceFileEntry entry;
    entry.name = Utf8(device.value("name"));
    entry.address = Utf8(device.value("address"));
    // A missing port becomes 0, not the 8000 that --device assumes, so such an entry is not found
    // under port 8000.
    entry.port = device.value("port").toInt();
    entry.user = Utf8(device.value("user"));
    entry.password = Utf8(device.value("password"));
    return entry;
}

}  // namespace

DeviceFile DeviceFile::Load(const std::string& path) {
    const std::optional<QByteArray> content = ReadWholeFile(path);
    if (!content)
        throw CliFailure(ExitCode::kUsage, "cannot read the device file " + path + ": " + std::strerror(errno));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*content, &error);
    if (document.isNull())
        throw CliFailure(ExitCode::kUsage, "the device file " + path + " is not JSON: " +
                                               error.errorString().toStdString());
    // The list may be the whole document or the "devices" member of an object; for anything else
    // the value is not an array and the next check throws.
    const QJsonValue list = document.isArray() ? QJsonValue(document.array()) : document.object().value("devices");
    if (!list.isArray()) throw CliFailure(ExitCode::kUsage, "the device file " + path + " has no list of devices");

    DeviceFile result;
    result.m_path = path;
    for (const QJsonValue& device : list.toArray())
        if (device.isObject()) result.m_devices.push_back(ReadEntry(device.toObject()));
    return result;
}

std::optional<DeviceFileEntry> DeviceFile::Find(const std::string& address, int32_t port) const {
    // Addresses are compared as text, without resolving names; of two equal entries the first
    // wins.
    for (const DeviceFileEntry& entry : m_devices)
        if (entry.address == address && entry.port == port) return entry;
    return std::nullopt;
}
