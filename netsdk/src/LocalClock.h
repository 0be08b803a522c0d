// The devices' clock: broken-down wall-clock times in the local time zone of
// the machine, as NetTime, NetFileTime and the device file write them.
#pragma once

#include <NetSDK.h>

#include <cstdint>
#include <optional>
#include <string>

namespace netsdk::localclock {

// Seconds since 1970-01-01 00:00:00 UTC of a local wall-clock time; nothing
// for a date or time that does not exist.
std::optional<int64_t> Seconds(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                               int32_t second);
std::optional<int64_t> Seconds(const NetTime& time);

// "YYYY-MM-DD hh:mm:ss" as a NetFileTime (its two spare words 0).
std::optional<NetFileTime> ParseWallClock(const std::string& text);

}  // namespace netsdk::localclock
