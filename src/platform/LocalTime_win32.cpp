#include "platform/LocalTime.h"

#include "platform/LocalTimeSearch.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace platform {

namespace {

constexpr int64_t kFileTimeTicksPerSecond = 10000000;
constexpr int64_t kEpochInFileTimeSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
constexpr int32_t kFirstYear = 1970;
constexpr int32_t kLastYear = 2105;  // the last whole year of 32-bit times

// The UTC offset (seconds east) of the latest instant found, where the next
// search starts, as the C library's mktime keeps it.
std::atomic<int64_t> g_latestOffset{0};

// The system's zone as last read, with its rules for the year last asked.
struct Zone {
    bool loaded = false;
    bool valid = false;
    DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
    WORD rulesYear = 0;
    TIME_ZONE_INFORMATION rules{};
};
// Guards g_zone: a search's conversions and another thread's LoadLocalZone.
std::mutex g_zoneLock;
Zone g_zone;

void ReadZone(Zone& zone) {
    zone = Zone{};
    zone.loaded = true;
    zone.valid = ::GetDynamicTimeZoneInformation(&zone.dynamic) != TIME_ZONE_ID_INVALID;
}

// The zone's rules for the year: the year's own where the system has them.
// With automatic daylight saving turned off, standard time all year.
const TIME_ZONE_INFORMATION& RulesFor(Zone& zone, WORD year) {
    if (zone.rulesYear == year) return zone.rules;
    if (!::GetTimeZoneInformationForYear(year, &zone.dynamic, &zone.rules)) {
        zone.rules = TIME_ZONE_INFORMATION{};
        zone.rules.Bias = zone.dynamic.Bias;
        zone.rules.StandardBias = zone.dynamic.StandardBias;
        zone.rules.StandardDate = zone.dynamic.StandardDate;
        zone.rules.DaylightBias = zone.dynamic.DaylightBias;
        zone.rules.DaylightDate = zone.dynamic.DaylightDate;
    }
    if (zone.dynamic.DynamicDaylightTimeDisabled) {
        zone.rules.StandardDate = SYSTEMTIME{};
        zone.rules.DaylightDate = SYSTEMTIME{};
        zone.rules.DaylightBias = 0;
    }
    zone.rulesYear = year;
    return zone.rules;
}

// The wall-clock fields of the instant in the zone; the caller holds g_zoneLock.
bool CivilOfInstant(int64_t seconds, CivilTime& local) {
    if (!g_zone.loaded) ReadZone(g_zone);
    if (!g_zone.valid) return false;
    const int64_t ticks = (seconds + kEpochInFileTimeSeconds) * kFileTimeTicksPerSecond;
    if (ticks < 0) return false;
    FILETIME fileTime{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME wall{};
    if (!::FileTimeToSystemTime(&fileTime, &utc)) return false;
    if (!::SystemTimeToTzSpecificLocalTime(&RulesFor(g_zone, utc.wYear), &utc, &wall)) return false;
    local = CivilTime{wall.wYear, wall.wMonth, wall.wDay, wall.wHour, wall.wMinute, wall.wSecond};
    return true;
}

bool WallOfInstant(int64_t seconds, int64_t& wall) {
    CivilTime local{};
    if (!CivilOfInstant(seconds, local)) return false;
    wall = WallSeconds(local);
    return true;
}

}  // namespace

void LoadLocalZone() {
    std::lock_guard<std::mutex> guard(g_zoneLock);
    ReadZone(g_zone);
}

bool ReadsZoneItself() { return true; }

bool LocalTimeToUtc(const CivilTime& local, int64_t& seconds) {
    if (!IsCalendarTime(local, kFirstYear, kLastYear)) return false;
    std::lock_guard<std::mutex> guard(g_zoneLock);
    int64_t found = 0;
    if (SearchInstant(WallSeconds(local), &WallOfInstant, g_latestOffset, found) == InstantSearch::kUndecided)
        return false;
    seconds = found;
    return true;
}

bool UtcToLocalTime(int64_t seconds, CivilTime& local) {
    std::lock_guard<std::mutex> guard(g_zoneLock);
    return CivilOfInstant(seconds, local);
}

}  // namespace platform
