#include "platform/LocalTime.h"

#include <atomic>
#include <ctime>

namespace platform {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kProbes = 6;  // as many as the C library's mktime tries

// The UTC offset (seconds east) of the latest instant found, where the next
// search starts. The C library's mktime keeps the same for the process, and
// it decides which instant a repeated wall-clock time names.
std::atomic<int64_t> g_latestOffset{0};

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DaysInMonth(int32_t year, int32_t month) {
    static const int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsConvertible(const CivilTime& t) {
    return t.year >= 1971 && t.year <= 2037 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour < 24 && t.minute >= 0 &&
           t.minute < 60 && t.second >= 0 && t.second < 60;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysSinceEpoch(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The fields read as if they were UTC.
int64_t AsUtc(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
    return DaysSinceEpoch(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

}  // namespace

void LoadLocalZone() { ::tzset(); }

bool LocalTimeToUtc(const CivilTime& local, int64_t& seconds) {
    if (!IsConvertible(local)) return false;
    const int64_t wall = AsUtc(local.year, local.month, local.day, local.hour, local.minute, local.second);
    int64_t candidate = wall - g_latestOffset.load(std::memory_order_relaxed);
    int64_t before = candidate + 1;  // the candidate before this one: none yet
    for (int probe = 0; probe < kProbes; ++probe) {
        const auto instant = static_cast<std::time_t>(candidate);
        if (static_cast<int64_t>(instant) != candidate) return false;
        std::tm fields{};
        // Uses the zone as last read: only localtime and mktime read it again.
        if (::localtime_r(&instant, &fields) == nullptr) return false;
        const int64_t found = AsUtc(fields.tm_year + int64_t{1900}, fields.tm_mon + 1, fields.tm_mday,
                                    fields.tm_hour, fields.tm_min, fields.tm_sec);
        if (found == wall) {
            g_latestOffset.store(wall - candidate, std::memory_order_relaxed);
            seconds = candidate;
            return true;
        }
        const int64_t next = candidate + (wall - found);
        if (next == before) return false;  // back and forth across a gap
        before = candidate;
        candidate = next;
    }
    return false;
}

}  // namespace platform
