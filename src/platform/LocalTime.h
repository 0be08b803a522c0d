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

// Reads the user's zone as it is now: elsewhere than Windows TZ, else the
// system's zone; on Windows the system's zone (GetDynamicTimeZoneInformation)
// whatever TZ says, since the C runtime reads an IANA name there as UTC.
void LoadLocalZone();

// Whether the seam reads the zone itself rather than leaving it to the C
// library (Windows): every conversion of local time then goes through the
// seam, and the general one decides only where the seam does not. The zone
// is then read at the first conversion and again by each LoadLocalZone.
bool ReadsZoneItself();

// The instant (seconds since 1970-01-01 UTC) the wall-clock time names in
// the loaded zone, found as mktime finds it with daylight saving unknown: a
// wall-clock time that occurs twice (the hour repeated when clocks go back)
// names the instant with the same UTC offset as the latest one found. False
// when it is not decided here, and `seconds` is untouched: a time that does
// not occur (the hour skipped when clocks go forward), one that is not a
// calendar time, one before 1971 or after 2037, or no support on this
// platform; the caller's general conversion decides those. On Windows the
// zone's rules for each year decide (Windows' own, where they differ from the
// zone's history), a skipped time names the instant it has with the offset
// in force before the change (as mktime finds it), and the years run from
// 1970 to 2105.
bool LocalTimeToUtc(const CivilTime& local, int64_t& seconds);

// The wall-clock time of the instant in the loaded zone (loaded at the first
// call if LoadLocalZone was not). False when it is not decided here, and
// `local` is untouched: elsewhere than Windows always (the general
// conversion, which reads TZ, decides).
bool UtcToLocalTime(int64_t seconds, CivilTime& local);

}  // namespace platform
