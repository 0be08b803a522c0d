// NETSDK_SearchDevice: a WS-Discovery Probe for network video transmitters,
// the ProbeMatches answers gathered for the search time. The probe goes to
// the multicast group, or, when NETSDK_DISCOVERY_ADDRESS names one
// (a.b.c.d:port), to that address only, by unicast.
#pragma once

#include <cstdint>

namespace standard {

int32_t SearchDevices(char* buffer, int32_t size, int32_t* bytes, int32_t searchSeconds);

}  // namespace standard
