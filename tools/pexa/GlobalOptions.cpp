#include "GlobalOptions.h"

#include "ArgumentText.h"
#include "Paths.h"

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

std::string DefaultAdapterPath() { return paths::ExecutableDirectory() + "/" + paths::kAdapterFileName; }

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
    parser.addOption({"adapter", "The adapter library to load (default: libPexaAdapter.so beside pexa).", "PATH"});
    parser.addOption({{"v", "verbose"}, "Also show the adapter's debug output."});
}

GlobalSettings ReadGlobalOptions(const QCommandLineParser& parser) {
    GlobalSettings settings;
    settings.adapterPath = paths::Absolute(OptionBytes(parser, "adapter").value_or(DefaultAdapterPath()));
    if (const auto device = OptionBytes(parser, "device")) settings.device = DeviceAddress::Parse(*device);
    settings.user = OptionBytes(parser, "user");
    settings.password = OptionBytes(parser, "password");
    if (!settings.password) settings.password = Environment("PEXA_PASSWORD");
    auto deviceFile = OptionBytes(parser, "device-file");
    if (!deviceFile) deviceFile = Environment("NETSDK_DEVICE_FILE");
    if (deviceFile) settings.deviceFile = paths::Absolute(*deviceFile);
    settings.verbose = parser.isSet("verbose");
    return settings;
}
