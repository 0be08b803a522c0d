// The file search of the simulated devices (operation 22).
#pragma once

#include <NetSDK.h>

#include <cstdint>

namespace netsdk {

class LoginTable;

class RecordOperations {
public:
    explicit RecordOperations(const LoginTable& logins);

    // Writes the recordings of the condition's channel and record type (0:
    // every type) that overlap its span into `files`, by start time, at most
    // `capacity`; 1 with their number in `found`, or 0 with 0 found for an
    // unknown or disconnected login, a channel the device does not have, an
    // invalid span or missing records.
    int32_t FindFile(int32_t login, const NetFindCondition* condition, NetFileRecord* files, int32_t capacity,
                     int32_t* found);

private:
    const LoginTable& m_logins;
};

}  // namespace netsdk
