/*
 * Parses a POSIX TZ string and converts between a device's wall-clock time and UTC.
 * DeviceZone::Parse drives TzReader from left to right and keeps two offsets and two yearly rules;
 * the conversions turn those rules into UTC instants for the year in question and compare.
 * Calendar arithmetic runs on day counts from 1970-01-01. A default-constructed DeviceZone leaves
 * offsets to Qt and the machine's zone. The two functions at the end apply a login's zone to the
 * SDK's time structures.
 */
#include "DeviceZone.h"

#include "LoginSession.h"
#include "RecordingSpan.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cctype>

namespace standard {

namespace {

constexpr int64_t kDaySeconds = 86400;
constexpr int32_t kHourSeconds = 3600;

// Rounds down where plain division rounds towards zero: -1 second gives day -1, not day 0, so the
// remainder within the day stays non-negative before 1970.
int64_t FloorDiv(int64_t value, int64_t by) { return value / by - ((value % by != 0 && (value < 0) != (by < 0)) ? 1 : 0); }

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so it must already be 1 to 12.
int32_t DaysInMonth(int64_t year, int32_t month) {
    static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, int32_t month, int32_t day) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = FloorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    // The days before a month counted from March: April is month 1, and (153 + 2) / 5 = 31.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // A 400-year era has 146097 days. For 1970-01-01 the era is 4 and dayOfEra 135080, and 584388
    // + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// Reads the TZ string from left to right; every step leaves the position
// untouched when it does not match.
class TzReader {
public:
    explicit TzReader(const std::string& text) : m_text(text) {}

    bool AtEnd() const { return m_at == m_text.size(); }
    bool Take(char c) {
        if (AtEnd() || m_text[m_at] != c) return false;
        ++m_at;
        return true;
    }

    // An abbreviation: three or more letters, or <...> of letters, digits, + and -.
    bool Name() {
        // The bracketed form lets a name hold digits and signs, as in <+03>, which would otherwise
        // be read as the offset.
        if (Take('<')) {
            const size_t from = m_at;
            while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(m_text[m_at])) != 0 || m_text[m_at] == '+' ||
                                m_text[m_at] == '-'))
                ++m_at;
            return m_at - from >= 3 && Take('>');
        }
        const size_t from = m_at;
        while (!AtEnd() && std::isalpha(static_cast<unsigned char>(m_text[m_at])) != 0) ++m_at;
        if (m_at - from >= 3) return true;
        m_at = from;
        return false;
    }

    bool Number(int32_t low, int32_t high, int32_t& value) {
        const size_t from = m_at;
        int64_t number = 0;
        // Stops after four digits, so the number cannot overflow. As hours, 0530 is read as 530
        // and refused by the range check.
        while (!AtEnd() && std::isdigit(static_cast<unsigned char>(m_text[m_at])) != 0 && m_at - from < 4)
            number = number * 10 + (m_text[m_at++] - '0');
        if (m_at == from || number < low || number > high) {
            m_at = from;
            return false;
        }
        value = static_cast<int32_t>(number);
        return true;
    }

    // [+-]hh[:mm[:ss]] in seconds, hours up to `maxHours`.
    bool Clock(int32_t maxHours, int32_t& seconds) {
        const size_t from = m_at;
        int32_t sign = 1;
        if (Take('-')) sign = -1;
        else Take('+');
        int32_t hours = 0, minutes = 0, secs = 0;
        if (!Number(0, maxHours, hours)) {
            m_at = from;
            return false;
        }
        // A colon must be followed by a valid field; otherwise the whole clock is refused and the
        // position restored.
        if (Take(':') && (!Number(0, 59, minutes) || (Take(':') && !Number(0, 59, secs)))) {
            m_at = from;
            return false;
        }
        // The sign covers all three fields: -5:30 gives -19800. The output is written only on
        // success, which Parse relies on for its default.
        seconds = sign * (hours * kHourSeconds + minutes * 60 + secs);
        return true;
    }

    // May leave the rule half written on failure; Parse then discards the whole zone.
    bool Rule(ZoneRule& rule) {
        if (Take('J')) {
            rule.kind = ZoneRule::Kind::kJulianNoLeap;
            if (!Number(1, 365, rule.day)) return false;
        } else if (Take('M')) {
            rule.kind = ZoneRule::Kind::kMonthWeekDay;
            if (!Number(1, 12, rule.month) || !Take('.') || !Number(1, 5, rule.week) || !Take('.') ||
                !Number(0, 6, rule.day))
                return false;
        } else {
            rule.kind = ZoneRule::Kind::kZeroBasedDay;
            if (!Number(0, 365, rule.day)) return false;
        }
        // The transition is at 02:00 unless a time follows the slash; that time may be negative or
        // run to several days.
        rule.timeSeconds = 2 * kHourSeconds;
        return !Take('/') || Clock(167, rule.timeSeconds);
    }

private:
    const std::string& m_text;
    size_t m_at = 0;
};

// Day of the year (0 for 1 January) on which a rule falls.
int64_t DayOfYear(const ZoneRule& rule, int64_t year) {
    switch (rule.kind) {
    case ZoneRule::Kind::kJulianNoLeap:
        // Day 60 is 1 March in every year, so from there on a leap year adds one for the uncounted
        // 29 February.
        return rule.day - 1 + (IsLeap(year) && rule.day >= 60 ? 1 : 0);
    case ZoneRule::Kind::kZeroBasedDay:
        return rule.day;
    case ZoneRule::Kind::kMonthWeekDay:
        break;
    }
    const int64_t first = DaysFromCivil(year, rule.month, 1);
    const int64_t firstWeekday = ((first + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
    // First the first such weekday of the month, then whole weeks on, then back while past its
    // end. For M10.5.0 in 2024, 1 October is a Tuesday: 1 + 5 + 28 = 34, which steps back to 27.
    int64_t day = 1 + (rule.day - firstWeekday + 7) % 7 + (rule.week - 1) * 7;
    while (day > DaysInMonth(year, rule.month)) day -= 7;
    return first + day - 1 - DaysFromCivil(year, 1, 1);
}

}  // namespace

// The month is tested before DaysInMonth uses it as an index.
bool IsCivilTime(const CivilTime& time) {
    return time.year >= 1 && time.year <= 9999 && time.month >= 1 && time.month <= 12 && time.day >= 1 &&
           time.day <= DaysInMonth(time.year, time.month) && time.hour >= 0 && time.hour <= 23 && time.minute >= 0 &&
           time.minute <= 59 && time.second >= 0 && time.second <= 59;
}

int64_t CivilToSeconds(const CivilTime& time) {
    return DaysFromCivil(time.year, time.month, time.day) * kDaySeconds + time.hour * kHourSeconds + time.minute * 60 +
           time.second;
}

CivilTime SecondsToCivil(int64_t seconds) {
    const int64_t days = FloorDiv(seconds, kDaySeconds);
    const int64_t inDay = seconds - days * kDaySeconds;
    const int64_t shifted = days + 719468;
    const int64_t era = FloorDiv(shifted, 146097);
    const int64_t dayOfEra = shifted - era * 146097;
    // Takes out the leap days so that dividing by 365 gives the year. The last term matters only
    // on the era's final day, 146096, which would otherwise come out as year 400 instead of 399.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    CivilTime time;
    time.day = static_cast<int32_t>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    // Month index 0 is March; 10 and 11 are January and February, which the next line moves to the
    // following year.
    time.month = static_cast<int32_t>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    time.year = static_cast<int32_t>(yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0));
    time.hour = static_cast<int32_t>(inDay / kHourSeconds);
    time.minute = static_cast<int32_t>(inDay % kHourSeconds / 60);
    time.second = static_cast<int32_t>(inDay % 60);
    return time;
}

// Accepts the string only as a whole: a bad rule or any text left over yields nothing.
std::optional<DeviceZone> DeviceZone::Parse(const std::string& tz) {
    TzReader reader(tz);
    DeviceZone zone;
    int32_t westOfUtc = 0;
    if (!reader.Name() || !reader.Clock(24, westOfUtc)) return std::nullopt;
    // TZ counts west as positive, so CET-1 becomes 3600 seconds east.
    zone.m_standardEast = -westOfUtc;
    if (reader.Name()) {
        zone.m_hasDaylight = true;
        int32_t daylightWest = westOfUtc - kHourSeconds;  // one hour ahead unless stated
        // The result may be ignored: with no offset after the name, daylightWest keeps its
        // default.
        reader.Clock(24, daylightWest);
        zone.m_daylightEast = -daylightWest;
        // Without rules: the default of POSIX systems, second Sunday of
        // March to the first Sunday of November.
        zone.m_start = {ZoneRule::Kind::kMonthWeekDay, 0, 3, 2, 2 * kHourSeconds};
        zone.m_end = {ZoneRule::Kind::kMonthWeekDay, 0, 11, 1, 2 * kHourSeconds};
        // After a comma both rules are required.
        if (reader.Take(',') && (!reader.Rule(zone.m_start) || !reader.Take(',') || !reader.Rule(zone.m_end)))
            return std::nullopt;
    }
    if (!reader.AtEnd()) return std::nullopt;
    zone.m_machine = false;
    zone.m_text = tz;
    return zone;
}

int64_t DeviceZone::TransitionUtc(const ZoneRule& rule, int32_t year, int32_t offsetEast) const {
    // The offset must be the one in force just before the transition. With
    // CET-1CEST,M3.5.0,M10.5.0/3 in 2024, 02:00 less one hour and 03:00 less two both give 01:00
    // UTC.
    return (DaysFromCivil(year, 1, 1) + DayOfYear(rule, year)) * kDaySeconds + rule.timeSeconds - offsetEast;
}

bool DeviceZone::InDaylightSaving(int64_t utcSeconds) const {
    if (!m_hasDaylight) return false;
    // The rules repeat by local year, so the year is taken from standard time, not from UTC.
    const int32_t year = SecondsToCivil(utcSeconds + m_standardEast).year;
    const int64_t start = TransitionUtc(m_start, year, m_standardEast);
    const int64_t end = TransitionUtc(m_end, year, m_daylightEast);
    if (start == end) return false;
    // The start instant is included and the end instant is not.
    if (start < end) return utcSeconds >= start && utcSeconds < end;
    return utcSeconds < end || utcSeconds >= start;  // southern zones: daylight saving over the new year
}

int32_t DeviceZone::OffsetAt(int64_t utcSeconds) const {
    if (m_machine) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::LocalTime);
        return at.offsetFromUtc();
    }
    return InDaylightSaving(utcSeconds) ? m_daylightEast : m_standardEast;
}

int64_t DeviceZone::LocalToUtcMs(const CivilTime& local) const {
    if (m_machine) {
        const QDateTime at(QDate(local.year, local.month, local.day), QTime(local.hour, local.minute, local.second),
                           Qt::LocalTime);
        return at.toMSecsSinceEpoch();
    }
    const int64_t wall = CivilToSeconds(local);
    // Tries the daylight reading first and keeps it only if that instant lies in daylight saving.
    // In the zone above, 02:30 on 27 October 2024 reads as 00:30 UTC, before the end, and stands;
    // 02:30 on 31 March also reads as 00:30, before the start, so standard time gives 01:30.
    if (m_hasDaylight && InDaylightSaving(wall - m_daylightEast)) return (wall - m_daylightEast) * 1000;
    return (wall - m_standardEast) * 1000;
}

CivilTime DeviceZone::UtcToLocal(int64_t utcMs) const {
    // Rounding down puts -1 ms in the last second of 1969.
    const int64_t seconds = FloorDiv(utcMs, 1000);
    return SecondsToCivil(seconds + OffsetAt(seconds));
}

int64_t DeviceLocalToUtcMs(const LoginSession& login, const NetTime& local) {
    const CivilTime time{local.year, local.month, local.day, local.hour, local.minute, local.second};
    // Impossible dates are stopped here, before the calendar arithmetic; callers must check for
    // kNoInstant.
    return IsCivilTime(time) ? login.zone().LocalToUtcMs(time) : kNoInstant;
}

// Milliseconds are dropped, and fields not set below stay zero.
NetFileTime UtcToDeviceLocal(const LoginSession& login, int64_t utcMs) {
    const CivilTime time = login.zone().UtcToLocal(utcMs);
    NetFileTime local{};
    local.year = time.year;
    local.month = time.month;
    local.day = time.day;
    local.hour = time.hour;
    local.minute = time.minute;
    local.second = time.second;
    return local;
}

}  // namespace standard
