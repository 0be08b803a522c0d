/*
 * Turns the option's text into a path, or nullopt when nothing is to be loaded ahead of the
 * adapter.
 */
#include "NetworkLibraryChoice.h"

#include "Paths.h"

namespace {

#if defined(_WIN32)
constexpr const char* kNetworkLibraryFile = "NetSDK.dll";
#else
constexpr const char* kNetworkLibraryFile = "libNetSDK.so";
#endif

}  // namespace

std::optional<std::string> NetworkLibraryPath(const std::string& choice, const std::string& adapterPath) {
    if (choice.empty() || choice == "simulated") return std::nullopt;
    // An adapter at /opt/x/a.so gives /opt/x/standard/libNetSDK.so.
    if (choice == "standard") return paths::DirectoryOf(adapterPath) + "/standard/" + kNetworkLibraryFile;
    return paths::Absolute(choice);
}
