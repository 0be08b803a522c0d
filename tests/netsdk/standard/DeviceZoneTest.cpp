// The device's time zone from its POSIX TZ string: the rules (Mm.w.d, Jn,
// n, transition times), southern zones whose daylight saving spans the new
// year, the hours skipped and repeated, and strings that are not TZ strings.
#include "DeviceZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace standard;

namespace {

// Gives milliseconds, the unit of UtcToLocal and LocalToUtcMs. OffsetAt counts in seconds, so the
// tests divide by 1000 before calling it.
int64_t Utc(int y, int mo, int d, int h, int mi, int s) { return CivilToSeconds({y, mo, d, h, mi, s}) * 1000; }

// Prints the fields as they stand, without normalising them, so an impossible time such as month
// 13 still shows up readably in a failure message.
std::string Text(const CivilTime& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// A string that does not parse is reported with its text, and the default zone, which is the
// machine's own, takes its place. The loop over the cases then goes on instead of dereferencing an
// empty optional.
DeviceZone ZoneOf(const std::string& tz) {
    const auto zone = DeviceZone::Parse(tz);
    EXPECT_TRUE(zone.has_value()) << tz;
    return zone.value_or(DeviceZone());
}

// Shared by the round-trip test and the comparison with the C library. The sign in a TZ string
// counts westwards, the opposite of OffsetAt: "CET-1" is 3600 seconds ahead of UTC, "EST5" is
// 18000 behind.
const char* const kZones[] = {
    "CET-1CEST,M3.5.0,M10.5.0/3",          // Europe: last Sundays, 02:00 standard / 03:00 daylight
    "EST5EDT",                             // no rules: second Sunday of March to first of November
    "AEST-10AEDT,M10.1.0,M4.1.0/3",        // Sydney: daylight saving over the new year
    "NZST-12NZDT,M9.5.0,M4.1.0/3",         // New Zealand
    "<+0330>-3:30",                        // quoted name, minutes
    "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",    // negative transition times
    "XST3XDT,J60/1,300/25",                // Julian day without 29 February, zero-based day, a time past 24 h
    "IST-1GMT0,M10.5.0,M3.5.0/1",          // daylight offset stated: "winter time" behind standard
    "UTC0",
};

}  // namespace

TEST(DeviceZone, ConvertsUtcToLocalAtTheTransitions) {
    // The cases mostly sit on both sides of a transition, whose time is written in the local time
    // valid just before it. In "M10.5.0/3" the 03:00 is daylight time, so Central Europe changes
    // at 01:00 UTC: 00:59:59 reads 02:59:59 and one second later the clock shows 02:00:00. A
    // negative time reaches into the day before: "M3.5.0/-2" in 2025 means 22:00 on 29 March,
    // which at three hours behind UTC is 01:00 UTC on 30 March.
    struct Case {
        const char* tz;
        int64_t utcMs;
        const char* local;
        // Seconds to add to UTC to get local time, positive to the east.
        int32_t offset;
    } const kCases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2025, 3, 30, 0, 59, 59), "2025-03-30 01:59:59", 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2025, 3, 30, 1, 0, 0), "2025-03-30 03:00:00", 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2025, 10, 26, 0, 59, 59), "2025-10-26 02:59:59", 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2025, 10, 26, 1, 0, 0), "2025-10-26 02:00:00", 3600},
        {"EST5EDT", Utc(2025, 3, 9, 6, 59, 59), "2025-03-09 01:59:59", -18000},
        {"EST5EDT", Utc(2025, 3, 9, 7, 0, 0), "2025-03-09 03:00:00", -14400},
        {"EST5EDT", Utc(2025, 11, 2, 6, 0, 0), "2025-11-02 01:00:00", -18000},
        {"EST5EDT", Utc(2025, 1, 1, 0, 0, 0), "2024-12-31 19:00:00", -18000},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2025, 1, 1, 0, 0, 0), "2025-01-01 11:00:00", 39600},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2025, 4, 5, 15, 59, 59), "2025-04-06 02:59:59", 39600},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2025, 4, 5, 16, 0, 0), "2025-04-06 02:00:00", 36000},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2025, 7, 1, 0, 0, 0), "2025-07-01 10:00:00", 36000},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2024, 12, 31, 23, 0, 0), "2025-01-01 10:00:00", 39600},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", Utc(2025, 4, 5, 13, 59, 59), "2025-04-06 02:59:59", 46800},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", Utc(2025, 4, 5, 14, 0, 0), "2025-04-06 02:00:00", 43200},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", Utc(2025, 9, 27, 14, 0, 0), "2025-09-28 03:00:00", 46800},
        {"<+0330>-3:30", Utc(2024, 10, 26, 23, 0, 0), "2024-10-27 02:30:00", 12600},
        {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", Utc(2025, 3, 30, 0, 59, 59), "2025-03-29 21:59:59", -10800},
        {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", Utc(2025, 3, 30, 1, 0, 0), "2025-03-29 23:00:00", -7200},
        {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", Utc(2025, 10, 26, 1, 0, 0), "2025-10-25 22:00:00", -10800},
        // J60 is 1 March in every year; day 300 (zero-based) counts 29 February.
        {"XST3XDT,J60/1,300/25", Utc(2024, 3, 1, 3, 59, 59), "2024-03-01 00:59:59", -10800},
        {"XST3XDT,J60/1,300/25", Utc(2024, 3, 1, 4, 0, 0), "2024-03-01 02:00:00", -7200},
        {"XST3XDT,J60/1,300/25", Utc(2024, 10, 28, 2, 59, 59), "2024-10-28 00:59:59", -7200},
        {"XST3XDT,J60/1,300/25", Utc(2024, 10, 28, 3, 0, 0), "2024-10-28 00:00:00", -10800},
        {"XST3XDT,J60/1,300/25", Utc(2025, 10, 29, 3, 0, 0), "2025-10-29 00:00:00", -10800},
        {"IST-1GMT0,M10.5.0,M3.5.0/1", Utc(2025, 1, 15, 12, 0, 0), "2025-01-15 12:00:00", 0},
        {"IST-1GMT0,M10.5.0,M3.5.0/1", Utc(2025, 7, 15, 12, 0, 0), "2025-07-15 13:00:00", 3600},
        {"UTC0", Utc(2025, 3, 30, 1, 0, 0), "2025-03-30 01:00:00", 0},
    };
    for (const Case& c : kCases) {
        const DeviceZone zone = ZoneOf(c.tz);
        // The civil time and the offset are checked separately, because 02:30 in a repeated hour
        // looks the same under both offsets.
        EXPECT_EQ(Text(zone.UtcToLocal(c.utcMs)), c.local) << c.tz;
        EXPECT_EQ(zone.OffsetAt(c.utcMs / 1000), c.offset) << c.tz << " " << c.local;
    }
}

TEST(DeviceZone, ConvertsLocalToUtcIncludingTheSkippedAndRepeatedHours) {
    // A local time may name no instant or two, so the expected value fixes the choice. The skipped
    // 02:30 of 30 March is read with the standard offset of one hour and gives 01:30 UTC, which a
    // clock there shows as 03:30. The repeated 02:30 of 26 October is read with the daylight
    // offset of two hours and gives 00:30 UTC.
    struct Case {
        const char* tz;
        CivilTime local;
        int64_t utcMs;
    } const kCases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2025, 1, 10, 8, 0, 0}, Utc(2025, 1, 10, 7, 0, 0)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2025, 7, 10, 8, 0, 0}, Utc(2025, 7, 10, 6, 0, 0)},
        // 02:30 on 30 March does not exist: taken as standard time.
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2025, 3, 30, 2, 30, 0}, Utc(2025, 3, 30, 1, 30, 0)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2025, 3, 30, 3, 0, 0}, Utc(2025, 3, 30, 1, 0, 0)},
        // 02:30 on 26 October happens twice: the first, daylight-saving one.
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2025, 10, 26, 2, 30, 0}, Utc(2025, 10, 26, 0, 30, 0)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {2025, 10, 26, 3, 0, 0}, Utc(2025, 10, 26, 2, 0, 0)},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", {2025, 1, 1, 0, 0, 0}, Utc(2024, 12, 31, 13, 0, 0)},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", {2025, 4, 6, 2, 30, 0}, Utc(2025, 4, 5, 15, 30, 0)},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", {2025, 10, 5, 2, 30, 0}, Utc(2025, 10, 4, 16, 30, 0)},
        {"<+0330>-3:30", {2025, 1, 1, 3, 30, 0}, Utc(2025, 1, 1, 0, 0, 0)},
        {"UTC0", {1970, 1, 1, 0, 0, 0}, 0},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(ZoneOf(c.tz).LocalToUtcMs(c.local), c.utcMs) << c.tz << " " << Text(c.local);
}

TEST(DeviceZone, RoundTripsEveryHourOfTheYearsAroundNow) {
    for (const char* tz : kZones) {
        const DeviceZone zone = ZoneOf(tz);
        // The extra 17 seconds move each sample to another place within the hour, so minutes and
        // seconds are exercised too. The range takes in the turns of 2024, 2025 and 2026, which
        // matters for zones whose daylight saving spans the new year.
        for (int64_t at = Utc(2023, 12, 1, 0, 0, 0); at < Utc(2026, 2, 1, 0, 0, 0); at += 3600 * 1000 + 17000) {
            const CivilTime local = zone.UtcToLocal(at);
            const int64_t back = zone.LocalToUtcMs(local);
            // A local time of the repeated hour maps to its daylight-saving occurrence.
            if (back != at - at % 1000) {
                // The zones in kZones that change their clocks do so by exactly one hour, so a
                // sample that does not come back to itself may be off by that much and no more.
                // The absolute value accepts either direction.
                EXPECT_EQ(std::llabs(back - (at - at % 1000)), 3600 * 1000) << tz << " " << Text(local);
            }
        }
    }
}

#ifndef _WIN32
// The C library reads the same TZ strings: both must agree at every hour
// and at every second around each transition.
TEST(DeviceZone, AgreesWithTheCLibrary) {
    const char* const saved = std::getenv("TZ");
    // Copied because the pointer from getenv may no longer be valid once setenv has replaced the
    // variable.
    const std::string savedText = saved != nullptr ? saved : "";
    for (const char* tz : kZones) {
        setenv("TZ", tz, 1);
        // localtime_r is not required to look at TZ again by itself, so without this call the C
        // library could go on using the previous zone.
        tzset();
        const DeviceZone zone = ZoneOf(tz);
        int32_t lastOffset = zone.OffsetAt(CivilToSeconds({2023, 1, 1, 0, 0, 0}));
        // Samples every half hour. If the offset differs from that of the previous sample, the
        // transition lies within the last 1800 seconds, and each of them is then checked.
        for (int64_t at = CivilToSeconds({2023, 1, 1, 0, 0, 0}); at < CivilToSeconds({2027, 1, 1, 0, 0, 0}); at += 1800) {
            // A failed ASSERT leaves only this lambda, not the test, so the loop carries on with
            // the next second.
            const auto check = [&](int64_t second) {
                const time_t t = static_cast<time_t>(second);
                struct tm local{};
                localtime_r(&t, &local);
                // tm_gmtoff counts seconds east of UTC, the same sign as OffsetAt.
                ASSERT_EQ(zone.OffsetAt(second), local.tm_gmtoff) << tz << " at " << second;
                const CivilTime ours = zone.UtcToLocal(second * 1000);
                ASSERT_EQ(ours.hour, local.tm_hour) << tz << " at " << second;
                ASSERT_EQ(ours.day, local.tm_mday) << tz << " at " << second;
            };
            check(at);
            const int32_t offset = zone.OffsetAt(at);
            if (offset != lastOffset)
                for (int64_t second = at - 1800; second <= at; ++second) check(second);
            lastOffset = offset;
        }
    }
    // An unset TZ and an empty one mean different things to the C library, hence the two ways of
    // restoring it.
    if (saved != nullptr) setenv("TZ", savedText.c_str(), 1);
    else unsetenv("TZ");
    // Needed so that later tests in this process, such as the one for the machine's zone, see the
    // restored setting.
    tzset();
}
#endif

TEST(DeviceZone, RefusesWhatIsNotATzString) {
    // Each string breaks a rule: a name shorter than three letters, no offset, a start rule
    // without an end rule, month 13, week 6, weekday 7, Julian day 0 (they start at 1), day 366
    // (the zero-based count stops at 365), a transition hour of 168, an offset of 25 hours, an
    // unclosed or too short quoted name, or text left over at the end.
    for (const char* text : {"", "C", "CET", "CE-1", "CET-1CEST,M3.5.0", "CET-1CEST,M13.5.0,M10.5.0/3",
                             "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0", "CET-1CEST,J0,J100",
                             "CET-1CEST,366,100", "CET-1CEST,M3.5.0/168,M10.5.0", "CET-25", "CET-1 ", "<CE-1",
                             "<+1>-1", "GMT+08:00:00:00", "Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3,extra"})
        EXPECT_FALSE(DeviceZone::Parse(text).has_value()) << text;
}

TEST(DeviceZone, WithoutATzStringUsesTheMachinesZone) {
    // The zone of the machine running the test is not known here, so no fixed local time can be
    // expected, only that the conversion there and back agrees.
    const DeviceZone machine;
    EXPECT_TRUE(machine.IsMachineZone());
    const int64_t now = Utc(2025, 6, 1, 12, 0, 0);
    EXPECT_EQ(machine.LocalToUtcMs(machine.UtcToLocal(now)), now);
}

TEST(CivilTime, TellsWhichFieldsNameATime) {
    EXPECT_TRUE(IsCivilTime({2024, 2, 29, 23, 59, 59}));
    // One field is out of range in each: 29 February outside a leap year, month 13 and 0, 31
    // April, hour 24, minute 60, second -1 and year 0.
    for (const CivilTime& bad : {CivilTime{2025, 2, 29, 0, 0, 0}, CivilTime{2025, 13, 1, 0, 0, 0},
                                 CivilTime{2025, 0, 1, 0, 0, 0}, CivilTime{2025, 4, 31, 0, 0, 0},
                                 CivilTime{2025, 1, 1, 24, 0, 0}, CivilTime{2025, 1, 1, 0, 60, 0},
                                 CivilTime{2025, 1, 1, 0, 0, -1}, CivilTime{0, 1, 1, 0, 0, 0}})
        EXPECT_FALSE(IsCivilTime(bad)) << Text(bad);
    // This instant is -1 second. A conversion that rounded towards zero would put it on the wrong
    // day.
    EXPECT_EQ(Text(SecondsToCivil(CivilToSeconds({1969, 12, 31, 23, 59, 59}))), "1969-12-31 23:59:59");
    EXPECT_EQ(CivilToSeconds({1970, 1, 1, 0, 0, 0}), 0);
    // The day after 29 February 2000: 10957 days up to the start of that year plus 60 make 11017,
    // times 86400 seconds.
    EXPECT_EQ(CivilToSeconds({2000, 3, 1, 0, 0, 0}), 951868800);
}
