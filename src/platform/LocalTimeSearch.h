// The search for the instant a wall-clock time names, shared by the
// local-time seams of both platforms: each gives it its own way of turning an
// instant into wall-clock fields.
#pragma once

#include "platform/LocalTime.h"

#include <atomic>
#include <cstdint>

namespace platform {

// The fields read as if they were UTC (seconds since 1970-01-01).
int64_t WallSeconds(const CivilTime& time);

// Whether the fields are a calendar time of the years `firstYear` to `lastYear`.
bool IsCalendarTime(const CivilTime& time, int32_t firstYear, int32_t lastYear);

enum class InstantSearch {
    kFound,      // `seconds` holds the instant
    kSkipped,    // the wall-clock time does not occur (clocks went forward)
    kUndecided,  // the conversion failed or the search did not settle
};

// Finds the instant whose wall-clock time (`toWall` gives it as
// WallSeconds would, false when it cannot) is `wall`, as the C library's
// mktime does with daylight saving unknown: starting from the UTC offset of
// the latest instant found (`latestOffset`, updated on success), so that a
// wall-clock time that occurs twice names the instant with that offset. For
// a skipped time, `seconds` holds the instant the wall-clock time names with
// the offset in force before the change (mktime's answer as well).
InstantSearch SearchInstant(int64_t wall, bool (*toWall)(int64_t instant, int64_t& wall),
                            std::atomic<int64_t>& latestOffset, int64_t& seconds);

}  // namespace platform
