#include "platform/LocalTime.h"

#include "platform/LocalTimeSearch.h"

#include <atomic>
#include <ctime>

namespace platform {

namespace {

// The UTC offset (seconds east) of the latest instant found, where the next
// search starts. The C library's mktime keeps the same for the process, and
// it decides which instant a repeated wall-clock time names.
std::atomic<int64_t> g_latestOffset{0};

// The wall-clock time of the instant in the zone as last read: only
// localtime and mktime read it again.
bool WallOfInstant(int64_t seconds, int64_t& wall) {
    const auto instant = static_cast<std::time_t>(seconds);
    if (static_cast<int64_t>(instant) != seconds) return false;
    std::tm fields{};
    if (::localtime_r(&instant, &fields) == nullptr) return false;
    wall = WallSeconds(CivilTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                                 fields.tm_min, fields.tm_sec});
    return true;
}

}  // namespace

void LoadLocalZone() { ::tzset(); }

bool ReadsZoneItself() { return false; }

bool LocalTimeToUtc(const CivilTime& local, int64_t& seconds) {
    if (!IsCalendarTime(local, 1971, 2037)) return false;
    // A skipped wall-clock time takes the offset in force before the change,
    // as the C library's mktime does from there; it is decided here rather
    // than by the general conversion, whose answer differs between builds.
    int64_t found = 0;
    if (SearchInstant(WallSeconds(local), &WallOfInstant, g_latestOffset, found) == InstantSearch::kUndecided)
        return false;
    seconds = found;
    return true;
}

bool UtcToLocalTime(int64_t, CivilTime&) { return false; }

}  // namespace platform
