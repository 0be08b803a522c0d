/*
 * Declares the options shared by the commands and turns the parsed command line into one settings
 * object. An option on the command line wins over an environment variable, which wins over a file
 * installed with the program. AddGlobalOptions has to run before the parser parses, and
 * ReadGlobalOptions after it, because the parser knows only names declared beforehand. Installed
 * files are looked for relative to the folder of the executable, not the working directory.
 */
#include "GlobalOptions.h"

#include "ArgumentText.h"
#include "NetworkLibraryChoice.h"
#include "Paths.h"

#include <unistd.h>

#include <cstdlib>

namespace {

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so the next fallback gets its turn.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::optional<std::string> OptionBytes(const QCommandLineParser& parser, const char* name) {
    // Tells an absent option from an empty one: --password "" gives an empty string, not nullopt,
    // and so keeps PEXA_PASSWORD from being used.
    if (!parser.isSet(name)) return std::nullopt;
    return argtext::Bytes(parser.value(name));
}

// Tests presence only: an unreadable file or a directory also counts as existing.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Beside pexa in the build's run directory and in an installed Windows
// folder; in the library folder of an installed Linux tree (bin/pexa,
// lib/libPexaAdapter.so), or in the private folder of the Debian package
// (lib/<multiarch>/pexa-adapter/).
std::string DefaultAdapterPath() {
    const std::string directory = paths::ExecutableDirectory();
    const std::string beside = directory + "/" + paths::kAdapterFileName;
    // The folder of the executable comes first, so a build's run directory uses its own adapter
    // even if another one is installed.
    if (Exists(beside)) return beside;
    // The directory macros must be string literals, as they are joined to the neighbouring "/" at
    // compile time.
    const std::string installed = directory + "/" PEXA_INSTALLED_ADAPTER_DIR "/" + paths::kAdapterFileName;
#ifdef PEXA_PACKAGED_ADAPTER_DIR
    const std::string packaged = directory + "/" PEXA_PACKAGED_ADAPTER_DIR "/" + paths::kAdapterFileName;
    // Taken only when the file is really there and the installed place has none.
    if (!Exists(installed) && Exists(packaged)) return packaged;
#endif
    // Returned even if no file is there, so the caller always has a path to try.
    return installed;
}

// The demo device file (and its media) installed beside pexa's tree.
std::string DemoDeviceFile() { return paths::ExecutableDirectory() + "/" PEXA_INSTALLED_DEMO_FILE; }

}  // namespace

std::string AdapterDescription() {
#ifdef _WIN32
    return std::string(paths::kAdapterFileName) + " beside pexa.exe";
#else
    return std::string(paths::kAdapterFileName) + " beside pexa, else in " PEXA_INSTALLED_ADAPTER_DIR;
#endif
}

#ifdef _WIN32
constexpr const char* kNetworkLibraryFileName = "NetSDK.dll";
#else
constexpr const char* kNetworkLibraryFileName = "libNetSDK.so";
#endif

// ReadGlobalOptions asks for these options by their long names as plain strings. A name changed
// here must be changed there too, as the compiler does not notice a mismatch.
void AddGlobalOptions(QCommandLineParser& parser) {
    parser.addOption({{"d", "device"}, "The device to talk to (port 8000 unless given).", "ADDRESS[:PORT]"});
    parser.addOption({{"u", "user"}, "User name for the log-in (default: from the device file).", "NAME"});
    parser.addOption({{"p", "password"},
                      "Password for the log-in (default: $PEXA_PASSWORD, else from the device file).", "PASSWORD"});
    parser.addOption({"device-file",
                      "JSON device file of the simulated devices; also looked up for credentials (default: "
                      "$NETSDK_DEVICE_FILE, else the demo device file installed with pexa, " +
                          QString::fromStdString(PEXA_INSTALLED_DEMO_FILE) + " from pexa's folder).",
                      "FILE"});
    parser.addOption({"adapter", QString::fromStdString("The adapter library to load (default: " + AdapterDescription() + ")."),
                      "PATH"});
    parser.addOption({"network-library",
                      QString::fromStdString("The network library the adapter uses: simulated (the default), standard "
                                             "(ONVIF and RTSP devices) or the path of a " +
                                             std::string(kNetworkLibraryFileName) + "."),
                      "LIBRARY"});
    parser.addOption({{"v", "verbose"}, "Also show the adapter's debug output, the adapter and the demo device file "
                                       "when they are used, the log-in and log-out."});
    parser.addOption({{"q", "quiet"}, "Show only results and errors: no progress bar, no status lines."});
}

GlobalSettings ReadGlobalOptions(const QCommandLineParser& parser) {
    GlobalSettings settings;
    // Comes first because the choice of the network library below takes the adapter's path. The
    // argument of value_or is evaluated in any case, so the default places are searched even when
    // --adapter is given.
    settings.adapterPath = paths::Absolute(OptionBytes(parser, "adapter").value_or(DefaultAdapterPath()));
    settings.networkLibrary = NetworkLibraryPath(OptionBytes(parser, "network-library").value_or(""), settings.adapterPath);
    // Left empty when the option is missing; a malformed address throws, and no settings are
    // returned.
    if (const auto device = OptionBytes(parser, "device")) settings.device = DeviceAddress::Parse(*device);
    settings.user = OptionBytes(parser, "user");
    settings.password = OptionBytes(parser, "password");
    if (!settings.password) settings.password = Environment("PEXA_PASSWORD");
    auto deviceFile = OptionBytes(parser, "device-file");
    if (!deviceFile) deviceFile = Environment("NETSDK_DEVICE_FILE");
    // The simulated network library knows only the devices of a device file:
    // without one, the demo file installed with pexa, if it is there.
    settings.demoDeviceFile = DemoDeviceFile();
    // The flag is set only when the demo file was chosen as a fallback. Naming the same file with
    // --device-file or NETSDK_DEVICE_FILE leaves deviceFileIsDemo false.
    if (!deviceFile && Exists(settings.demoDeviceFile)) {
        deviceFile = settings.demoDeviceFile;
        settings.deviceFileIsDemo = true;
    }
    // Made absolute whichever source it came from, so a later change of the working directory does
    // not matter.
    if (deviceFile) settings.deviceFile = paths::Absolute(*deviceFile);
    settings.verbose = parser.isSet("verbose");
    settings.quiet = parser.isSet("quiet");
    return settings;
}
