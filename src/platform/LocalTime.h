// Wall-clock times of the user's time zone turned into instants, for many in a
// row: the zone is read once (LoadLocalZone) and the conversions after it use
// what was read. The C library's mktime instead looks the zone up again on
// every call, which without TZ in the environment means a look at the zone
// file each time.
#pragma once

#include <cstdint>

namespace platform {

// A wall-clock time: year, month 1-12, day 1-31, hour, minute, second.
struct CivilTime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
};

// Reads the user's zone as it is now (TZ, else the system's zone).
void LoadLocalZone();

// The instant (seconds since 1970-01-01 UTC) the wall-clock time names in
// the loaded zone, found as mktime finds it with daylight saving unknown: a
// wall-clock time that occurs twice (the hour repeated when clocks go back)
// names the instant with the same UTC offset as the latest one found. False
// when it is not decided here, and `seconds` is untouched: a time that does
// not occur (the hour skipped when clocks go forward), one that is not a
// calendar time, one before 1971 or after 2037, or no support on this
// platform; the caller's general conversion decides those.
bool LocalTimeToUtc(const CivilTime& local, int64_t& seconds);

}  // namespace platform
