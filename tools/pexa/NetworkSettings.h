// A device's network settings (configuration type 22) as the user sees and
// changes them.
#pragma once

#include <pexa_adapter.h>

#include <QCommandLineParser>
#include <QJsonObject>

#include <optional>
#include <string>
#include <vector>

namespace networksettings {

void AddSetOptions(QCommandLineParser& parser);
// Whether any of the set options was given.
bool AnyChange(const QCommandLineParser& parser);
// Applies the options to `config`. Throws CliFailure (usage) for an address
// that is not a dotted quad, a label longer than 31 bytes or malformed flags.
void ApplyChanges(const QCommandLineParser& parser, DeviceNetConfig& config);
void Print(const DeviceNetConfig& config);
// The fields in which `reported` differs from `sent`, each as
// "gateway (sent 192.168.1.254, reported 192.168.1.1)".
std::vector<std::string> Differences(const DeviceNetConfig& sent, const DeviceNetConfig& reported);
// {"address", "mask", "gateway", "port", "dataPort", "label", "flags": [4]}
QJsonObject ToJson(const DeviceNetConfig& config);

}  // namespace networksettings
