#include "recordings/TimeConversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Runs a test body in a given time zone and restores the previous one.
class TimeZone {
public:
    // Null: TZ unset, the system's zone.
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        if (m_hadOld) m_old = old;
        if (zone != nullptr) setenv("TZ", zone, 1);
        else unsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;
    ~TimeZone() {
        if (m_hadOld) setenv("TZ", m_old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool m_hadOld = false;
    std::string m_old;
};

TEST(TimeConversion, UtcPlusEight) {
    TimeZone zone("CST-8");
    NetTime time;
    ToNetTime(0, time);
    EXPECT_EQ(time.year, 1970);
    EXPECT_EQ(time.month, 1);
    EXPECT_EQ(time.day, 1);
    EXPECT_EQ(time.hour, 8);
    EXPECT_EQ(time.minute, 0);
    EXPECT_EQ(time.second, 0);

    NetFileTime fileTime{1970, 1, 1, 0, 8, 0, 0, 0};
    EXPECT_EQ(FromNetFileTime(fileTime), 0u);
}

TEST(TimeConversion, FileTimeKeepsItsTwoFreeWords) {
    TimeZone zone("UTC0");
    NetFileTime time{};
    time.reserved12 = 0x11111111;
    time.reserved28 = 0x22222222;
    ToNetFileTime(1700000000u, time);  // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(time.year, 2023);
    EXPECT_EQ(time.month, 11);
    EXPECT_EQ(time.day, 14);
    EXPECT_EQ(time.hour, 22);
    EXPECT_EQ(time.minute, 13);
    EXPECT_EQ(time.second, 20);
    EXPECT_EQ(time.reserved12, 0x11111111);
    EXPECT_EQ(time.reserved28, 0x22222222);
    EXPECT_EQ(FromNetFileTime(time), 1700000000u);
}

TEST(TimeConversion, FileRecordFromDescriptor) {
    TimeZone zone("UTC0");
    RecordFileInfo file{};
    file.channel = 200;
    file.fileSizeKB = 1234;
    file.startTime = 86400;
    file.endTime = 86400 + 3600;
    for (int i = 0; i < 256; ++i) file.fileName[i] = static_cast<char>('a' + i % 26);
    NetFileRecord record;
    std::memset(&record, 0xCC, sizeof record);
    ToNetFileRecord(file, record);
    EXPECT_EQ(record.channel, 200) << "the channel byte widens without sign";
    EXPECT_EQ(record.fileSizeKB, 1234);
    EXPECT_EQ(record.reservedTail, 0);
    EXPECT_EQ(std::memcmp(record.fileName, file.fileName, 108), 0);
    EXPECT_EQ(record.startTime.day, 2);
    EXPECT_EQ(record.endTime.hour, 1);
}

// Wall-clock times as a device names its files: every ten minutes of 2024,
// seconds varying, so both changes of daylight saving fall inside (the hour
// skipped and the hour repeated); then the same backwards, which meets the
// repeated hour from the other side; then fields that are no calendar time
// or lie beyond the years the quick way takes.
std::vector<NetFileTime> DeviceTimesOf2024() {
    std::vector<NetFileTime> times;
    const int32_t daysInMonth[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int32_t n = 0;
    for (int32_t month = 1; month <= 12; ++month)
        for (int32_t day = 1; day <= daysInMonth[month - 1]; ++day)
            for (int32_t minute = 0; minute < 24 * 60; minute += 10, ++n)
                times.push_back({2024, month, day, 0, minute / 60, minute % 60, n % 60, 0});
    std::vector<NetFileTime> backwards(times.rbegin(), times.rend());
    times.insert(times.end(), backwards.begin(), backwards.end());
    const NetFileTime odd[] = {
        {1970, 1, 1, 0, 0, 0, 0, 0},     {1970, 1, 2, 0, 0, 0, 0, 0},    {1971, 1, 1, 0, 0, 0, 0, 0},
        {2037, 12, 31, 0, 23, 59, 59, 0}, {2038, 1, 19, 0, 3, 14, 7, 0}, {2100, 6, 1, 0, 12, 0, 0, 0},
        {1969, 12, 31, 0, 23, 0, 0, 0},  {2024, 0, 10, 0, 0, 0, 0, 0},   {2024, 13, 1, 0, 0, 0, 0, 0},
        {2024, 2, 30, 0, 0, 0, 0, 0},    {2023, 2, 29, 0, 0, 0, 0, 0},   {2024, 4, 0, 0, 0, 0, 0, 0},
        {2024, 4, 31, 0, 0, 0, 0, 0},    {2024, 5, 5, 0, 24, 0, 0, 0},   {2024, 5, 5, 0, 0, 60, 0, 0},
        {2024, 5, 5, 0, 0, 0, 60, 0},    {2024, 5, 5, 0, -1, 0, 0, 0},   {0, 0, 0, 0, 0, 0, 0, 0},
        {2024, 7, 1, 0, 12, 0, 0, 0}};
    times.insert(times.end(), std::begin(odd), std::end(odd));
    return times;
}

// The converter a search uses gives what FromNetFileTime gives, time for
// time, in zones with daylight saving (one of them moving its clocks by half
// an hour), without daylight saving, and in the system's zone (TZ unset).
// Each way runs the whole list on its own: a repeated hour is decided by the
// time converted before it.
TEST(TimeConversion, SearchConverterGivesWhatFromNetFileTimeGives) {
    const std::vector<NetFileTime> times = DeviceTimesOf2024();
    for (const char* zoneName : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Shanghai",
                                 static_cast<const char*>(nullptr)}) {
        const TimeZone zone(zoneName);
        std::vector<uint32_t> expected;
        expected.reserve(times.size());
        for (const NetFileTime& t : times) expected.push_back(FromNetFileTime(t));
        const FileTimeConverter converter;
        size_t differences = 0;
        for (size_t i = 0; i < times.size(); ++i) {
            const uint32_t got = converter.FromNetFileTime(times[i]);
            if (got == expected[i]) continue;
            if (++differences <= 5)
                ADD_FAILURE() << (zoneName ? zoneName : "TZ unset") << ": " << times[i].year << '-' << times[i].month
                              << '-' << times[i].day << ' ' << times[i].hour << ':' << times[i].minute << ':'
                              << times[i].second << " gives " << got << ", FromNetFileTime " << expected[i];
        }
        EXPECT_EQ(differences, 0u) << (zoneName ? zoneName : "TZ unset");
    }
}

}  // namespace
