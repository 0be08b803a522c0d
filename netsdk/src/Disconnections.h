// Disconnects a simulated device on demand: its logins stop being served,
// their simulated streams stop, and the disconnection notice of each login
// goes out on a delivery lane.
#pragma once

#include <cstdint>

namespace netsdk {

class DeliveryLanes;
class LoginTable;
class StreamPumps;

class Disconnections {
public:
    Disconnections(LoginTable& logins, StreamPumps& pumps, DeliveryLanes& lanes);

    // The number of logins disconnected (0 for a device nobody is logged in to).
    int32_t Disconnect(const char* address, int32_t port);

private:
    LoginTable& m_logins;
    StreamPumps& m_pumps;
    DeliveryLanes& m_lanes;
};

}  // namespace netsdk
