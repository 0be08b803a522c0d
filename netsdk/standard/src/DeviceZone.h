// The time zone of a device: the POSIX TZ string it states in
// GetSystemDateAndTime (TimeZone/TZ), such as "CET-1CEST,M3.5.0,M10.5.0/3",
// with its daylight-saving rules; without one, the zone of this machine.
// Converts the device's local wall-clock times to UTC and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace standard {

// What DeviceLocalToUtcMs (RecordingSpan.h) answers for fields that name
// no time of the calendar.
constexpr int64_t kNoInstant = INT64_MIN;

// A broken-down wall-clock time.
struct CivilTime {
    int32_t year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Whether the fields name an instant of the calendar (month 1-12, the day
// in the month, hour 0-23, minute and second 0-59, year 1-9999).
bool IsCivilTime(const CivilTime& time);

// Seconds of a civil time counted as if it were UTC, and back.
int64_t CivilToSeconds(const CivilTime& time);
CivilTime SecondsToCivil(int64_t seconds);

// One daylight-saving transition: a day of the year and a local time.
struct ZoneRule {
    enum class Kind { kJulianNoLeap, kZeroBasedDay, kMonthWeekDay };
    Kind kind = Kind::kMonthWeekDay;
    int32_t day = 0;          // Jn: 1-365; n: 0-365; Mm.w.d: the weekday d, 0 Sunday
    int32_t month = 0;        // Mm.w.d: 1-12
    int32_t week = 0;         // Mm.w.d: 1-5, 5 the last
    int32_t timeSeconds = 7200;  // local time of the transition, may be negative or past a day
};

class DeviceZone {
public:
    // The machine's zone.
    DeviceZone() = default;

    // The zone of a POSIX TZ string; nothing when it is not one.
    static std::optional<DeviceZone> Parse(const std::string& tz);

    bool IsMachineZone() const { return m_machine; }
    const std::string& Text() const { return m_text; }

    // A wall-clock time that falls into the hour skipped at the start of
    // daylight saving counts as standard time; one of the hour repeated at
    // its end counts as daylight-saving time (its first occurrence).
    int64_t LocalToUtcMs(const CivilTime& local) const;
    CivilTime UtcToLocal(int64_t utcMs) const;

    // Seconds east of UTC in force at that instant.
    int32_t OffsetAt(int64_t utcSeconds) const;

private:
    bool InDaylightSaving(int64_t utcSeconds) const;
    int64_t TransitionUtc(const ZoneRule& rule, int32_t year, int32_t offsetEast) const;

    bool m_machine = true;
    std::string m_text;
    int32_t m_standardEast = 0;  // seconds east of UTC (the TZ string counts west)
    bool m_hasDaylight = false;
    int32_t m_daylightEast = 0;
    ZoneRule m_start;  // given in standard time
    ZoneRule m_end;    // given in daylight-saving time
};

}  // namespace standard
