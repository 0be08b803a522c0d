#include "platform/LocalTimeSearch.h"

namespace platform {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kProbes = 6;  // as many as the C library's mktime tries

bool IsLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t DaysInMonth(int32_t year, int32_t month) {
    static const int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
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

}  // namespace

int64_t WallSeconds(const CivilTime& t) {
    return DaysSinceEpoch(t.year, t.month, t.day) * kSecondsPerDay + t.hour * int64_t{3600} + t.minute * int64_t{60} +
           t.second;
}

bool IsCalendarTime(const CivilTime& t, int32_t firstYear, int32_t lastYear) {
    return t.year >= firstYear && t.year <= lastYear && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 &&
           t.second >= 0 && t.second < 60;
}

InstantSearch SearchInstant(int64_t wall, bool (*toWall)(int64_t instant, int64_t& wall),
                            std::atomic<int64_t>& latestOffset, int64_t& seconds) {
    int64_t candidate = wall - latestOffset.load(std::memory_order_relaxed);
    int64_t before = candidate + 1;  // the candidate before this one: none yet
    for (int probe = 0; probe < kProbes; ++probe) {
        int64_t found = 0;
        if (!toWall(candidate, found)) return InstantSearch::kUndecided;
        if (found == wall) {
            latestOffset.store(wall - candidate, std::memory_order_relaxed);
            seconds = candidate;
            return InstantSearch::kFound;
        }
        const int64_t next = candidate + (wall - found);
        if (next == before) {
            // Back and forth across a gap: the earlier of the two instants
            // lies before the change and has the offset in force before it.
            const int64_t earlier = candidate < before ? candidate : before;
            int64_t earlierWall = 0;
            if (!toWall(earlier, earlierWall)) return InstantSearch::kUndecided;
            seconds = wall - (earlierWall - earlier);
            return InstantSearch::kSkipped;
        }
        before = candidate;
        candidate = next;
    }
    return InstantSearch::kUndecided;
}

}  // namespace platform
