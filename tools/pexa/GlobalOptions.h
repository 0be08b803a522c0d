// Options that every command takes: which adapter, which device, which
// credentials.
#pragma once

#include "DeviceAddress.h"

#include <QCommandLineParser>

#include <optional>
#include <string>

struct GlobalSettings {
    std::string adapterPath;                 // absolute
    std::optional<std::string> networkLibrary;  // absolute; loaded before the adapter
    std::optional<DeviceAddress> device;
    std::optional<std::string> user;
    std::optional<std::string> password;     // from --password or PEXA_PASSWORD
    std::optional<std::string> deviceFile;   // absolute
    // Where the demo device file installed with pexa is looked for (used
    // when no device file is given), and whether deviceFile is that file.
    std::string demoDeviceFile;
    bool deviceFileIsDemo = false;
    bool verbose = false;
    bool quiet = false;                      // --quiet: results and errors only
};

void AddGlobalOptions(QCommandLineParser& parser);
// The adapter's file name and where pexa looks for it, for help texts.
std::string AdapterDescription();
// Throws CliFailure (usage) for a malformed --device.
GlobalSettings ReadGlobalOptions(const QCommandLineParser& parser);
