#include "recordings/TimeConversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Runs a test body in a given time zone and restores the previous one.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        m_hadOld = old != nullptr;
        if (m_hadOld) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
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

}  // namespace
