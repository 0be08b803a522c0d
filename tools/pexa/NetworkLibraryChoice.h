// --network-library: which network library the adapter uses. The adapter
// imports libNetSDK.so (NetSDK.dll) by name; a library of that name loaded
// before the adapter is the one its import binds to.
#pragma once

#include <optional>
#include <string>

// The library to load before the adapter: none for "simulated" (the one
// beside the adapter), the standard devices' library (the adapter's folder,
// then standard/) for "standard", else the path given (made absolute).
std::optional<std::string> NetworkLibraryPath(const std::string& choice, const std::string& adapterPath);
