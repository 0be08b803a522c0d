/*
 * Splits a --device argument into host and port at its last colon, and joins the two again for
 * messages.
 */
#include "DeviceAddress.h"

#include "CliFailure.h"
#include "NumberText.h"

DeviceAddress DeviceAddress::Parse(const std::string& text) {
    DeviceAddress address;
    // "cam:8001" gives host "cam" and port 8001; "cam" alone keeps the default 8000; "cam:" fails,
    // as its port text is empty.
    const auto colon = text.rfind(':');
    address.host = colon == std::string::npos ? text : text.substr(0, colon);
    if (address.host.empty()) throw CliFailure(ExitCode::kUsage, "--device needs an address, as ADDRESS[:PORT]");
    if (colon != std::string::npos) {
        const auto port = numbertext::ParseInt(text.substr(colon + 1));
        if (!port || *port < 1 || *port > 65535)
            throw CliFailure(ExitCode::kUsage, "the port in --device " + text + " is not a number from 1 to 65535");
        address.port = static_cast<int32_t>(*port);
    }
    return address;
}

std::string DeviceAddress::ToString() const { return host + ":" + std::to_string(port); }
