// WS-Discovery answers as devices on the network send them.
#include "WsDiscovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const standard::ProbeMatch& match : standard::ReadProbeMatches(text, "urn:uuid:probe"))
        (void)standard::NameScope(match.scopes);
    return 0;
}
