#include "GlobalOptions.h"

#include "ArgumentText.h"
#include "NetworkLibraryChoice.h"
#include "Paths.h"

#include <unistd.h>

#include <cstdlib>

namespace {

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::optional<std::string> OptionBytes(const QCommandLineParser& parser, const char* name) {
    if (!parser.isSet(name)) return std::nullopt;
    return argtext::Bytes(parser.value(name));
}

// Beside pexa in the build's run directory and in an installed Windows
// folder; in the library folder of an installed Linux tree (bin/pexa,
// lib/libPexaAdapter.so).
std::string DefaultAdapterPath() {
    const std::string beside = paths::ExecutableDirectory() + "/" + paths::kAdapterFileName;
    if (access(beside.c_str(), F_OK) == 0) return beside;
    return paths::ExecutableDirectory() + "/" PEXA_INSTALLED_ADAPTER_DIR "/" + paths::kAdapterFileName;
}

}  // namespace

void AddGlobalOptions(QCommandLineParser& parser) {
    parser.addOption({{"d", "device"}, "The device to talk to (port 8000 unless given).", "ADDRESS[:PORT]"});
    parser.addOption({{"u", "user"}, "User name for the log-in (default: from the device file).", "NAME"});
    parser.addOption({{"p", "password"},
                      "Password for the log-in (default: $PEXA_PASSWORD, else from the device file).", "PASSWORD"});
    parser.addOption({"device-file",
                      "JSON device file of the simulated devices; also looked up for credentials "
                      "(default: $NETSDK_DEVICE_FILE).",
                      "FILE"});
    parser.addOption({"adapter", "The adapter library to load (default: libPexaAdapter.so beside pexa, else in ../lib).", "PATH"});
    parser.addOption({"network-library",
                      "The network library the adapter uses: simulated (the default), standard (ONVIF and RTSP "
                      "devices) or the path of a libNetSDK.so.",
                      "LIBRARY"});
    parser.addOption({{"v", "verbose"}, "Also show the adapter's debug output."});
    parser.addOption({{"q", "quiet"}, "Show only results and errors: no progress bar, no status lines."});
}

GlobalSettings ReadGlobalOptions(const QCommandLineParser& parser) {
    GlobalSettings settings;
    settings.adapterPath = paths::Absolute(OptionBytes(parser, "adapter").value_or(DefaultAdapterPath()));
    settings.networkLibrary = NetworkLibraryPath(OptionBytes(parser, "network-library").value_or(""), settings.adapterPath);
    if (const auto device = OptionBytes(parser, "device")) settings.device = DeviceAddress::Parse(*device);
    settings.user = OptionBytes(parser, "user");
    settings.password = OptionBytes(parser, "password");
    if (!settings.password) settings.password = Environment("PEXA_PASSWORD");
    auto deviceFile = OptionBytes(parser, "device-file");
    if (!deviceFile) deviceFile = Environment("NETSDK_DEVICE_FILE");
    if (deviceFile) settings.deviceFile = paths::Absolute(*deviceFile);
    settings.verbose = parser.isSet("verbose");
    settings.quiet = parser.isSet("quiet");
    return settings;
}
