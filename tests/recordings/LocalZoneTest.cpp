// Times of device records in a zone with daylight saving, the zone set for
// the whole process before it starts (TZ for the program, and under Wine for
// Wine itself, which takes the system's zone from it): each case runs in a
// process of its own with the zone it names (tests/recordings/CMakeLists.txt),
// and is skipped in another. The expected instants are those of the Linux
// build, where the C library reads TZ; the Windows build must give the same
// from the Windows zone rules, although its C runtime would read an IANA name
// in TZ as UTC. PEXA_TEST_ZONE names the zone; with PEXA_TEST_CLEAR_TZ (Windows
// only) TZ is taken out of the process's environment before the tests, so
// that the C runtime, too, finds the system's zone.
#include "recordings/TimeConversion.h"
#include "support/NetLibFixture.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int32_t kFindFileOrdinal = 22;

#define REQUIRE_ZONE(zone)                                                                        \
    if (std::getenv("PEXA_TEST_ZONE") == nullptr || std::string(std::getenv("PEXA_TEST_ZONE")) != (zone)) \
    GTEST_SKIP() << "run by ctest with TZ and PEXA_TEST_ZONE " << (zone)

class WithoutTz : public ::testing::Environment {
public:
    void SetUp() override {
        if (std::getenv("PEXA_TEST_CLEAR_TZ") == nullptr) return;
        unsetenv("TZ");
        tzset();
    }
};
const auto* const g_withoutTz = ::testing::AddGlobalTestEnvironment(new WithoutTz);

NetFileRecord DeviceFile(const NetFileTime& start, const NetFileTime& end) {
    NetFileRecord record{};
    record.channel = 1;
    record.fileSizeKB = 100;
    std::strcpy(record.fileName, "clip");
    record.startTime = start;
    record.endTime = end;
    return record;
}

NetFileTime At(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
    return NetFileTime{year, month, day, 0, hour, minute, second, 0};
}

struct Found {
    Counter calls;
    std::mutex lock;
    std::vector<RecordFileInfo> files;
    static void Callback(const RecordFileInfo* files, int32_t count, void* user) {
        auto* found = static_cast<Found*>(user);
        {
            std::lock_guard<std::mutex> guard(found->lock);
            for (int32_t i = 0; files != nullptr && i < count; ++i) found->files.push_back(files[i]);
        }
        found->calls.Add();
    }
};

// Searches once with the device answering `records`; the files reported.
std::vector<RecordFileInfo> Search(const std::vector<NetFileRecord>& records, uint32_t from, uint32_t to) {
    NetScript script{};
    script.ordinal = kFindFileOrdinal;
    script.command = NETCTL_ANY_COMMAND;
    script.times = 1;
    script.result = 1;
    script.out = records.data();
    script.outSize = static_cast<uint32_t>(records.size() * sizeof(NetFileRecord));
    script.hasOutCount = 1;
    script.outCount = static_cast<int32_t>(records.size());
    NETCTL_Script(&script);
    RecordQuery query{};
    query.loginHandle = 5;
    query.channel = 1;
    query.startTime = from;
    query.endTime = to;
    query.recordType = 0xFF;
    query.maxCount = 100;
    Found found;
    // The previous search's thread ends just after its report returns; a
    // new search is refused until then.
    int32_t started = -1;
    EXPECT_TRUE(WaitUntil([&] { return (started = Pexa_QueryRecrodFile(&query, &Found::Callback, &found)) != -1; }));
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(found.calls.WaitFor(1));
    std::lock_guard<std::mutex> guard(found.lock);
    return found.files;
}

class LocalZone : public NetLibTest {};

// Europe/Berlin in 2024: clocks go forward on 31 March at 02:00 (to 03:00)
// and back on 27 October at 03:00 (to 02:00). A repeated wall-clock time
// names the instant with the UTC offset of the time converted before it, as
// mktime decides; a skipped one the instant with the offset before the change.
TEST_F(LocalZone, BerlinRecordsGiveTheInstantsOfTheLinuxBuild) {
    REQUIRE_ZONE("Europe/Berlin");
    struct Case {
        const char* what;
        NetFileTime start, end;
        uint32_t startSeconds, endSeconds;
    };
    const Case cases[] = {
        {"summer", At(2024, 7, 1, 12, 0, 0), At(2024, 7, 1, 12, 10, 0), 1719828000u, 1719828600u},
        {"across the repeated hour's start: 31 s", At(2024, 10, 27, 1, 59, 59), At(2024, 10, 27, 2, 0, 30),
         1729987199u, 1729987230u},
        {"in the repeated hour after summer time", At(2024, 10, 27, 2, 30, 0), At(2024, 10, 27, 2, 40, 0),
         1729989000u, 1729989600u},
        {"after the repeated hour", At(2024, 10, 27, 3, 0, 0), At(2024, 10, 27, 3, 10, 0), 1729994400u,
         1729995000u},
        {"in the repeated hour after winter time", At(2024, 10, 27, 2, 30, 0), At(2024, 10, 27, 2, 40, 0),
         1729992600u, 1729993200u},
        {"into the skipped hour", At(2024, 3, 31, 1, 50, 0), At(2024, 3, 31, 2, 30, 0), 1711846200u, 1711848600u},
        {"winter", At(2024, 12, 24, 18, 0, 0), At(2024, 12, 24, 18, 30, 0), 1735059600u, 1735061400u},
    };
    std::vector<NetFileRecord> records;
    for (const Case& c : cases) records.push_back(DeviceFile(c.start, c.end));
    const std::vector<RecordFileInfo> files = Search(records, 1704067200u, 1735689599u);
    ASSERT_EQ(files.size(), std::size(cases));
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(files[i].startTime, cases[i].startSeconds);
        EXPECT_EQ(files[i].endTime, cases[i].endSeconds);
    }
    EXPECT_EQ(files[1].endTime - files[1].startTime, 31u);
}

// The other way: the query's instants as the device's wall-clock times, the
// two instants of 02:30 in the repeated hour alike, and the second after
// 01:59:59 on the spring day 03:00:00.
TEST_F(LocalZone, BerlinQueryTimesAreTheDevicesWallClock) {
    REQUIRE_ZONE("Europe/Berlin");
    struct Case {
        uint32_t from, to;
        NetTime start, end;
    };
    const Case cases[] = {
        {1729989000u, 1729992600u, {2024, 10, 27, 2, 30, 0}, {2024, 10, 27, 2, 30, 0}},
        {1711846799u, 1711846800u, {2024, 3, 31, 1, 59, 59}, {2024, 3, 31, 3, 0, 0}},
        {1735059600u, 1719828000u, {2024, 12, 24, 18, 0, 0}, {2024, 7, 1, 12, 0, 0}},
    };
    for (const Case& c : cases) {
        Search({}, c.from, c.to);
        const std::vector<NetJournalEntry> calls = JournalOf(kFindFileOrdinal);
        ASSERT_FALSE(calls.empty());
        NetFindCondition condition{};
        ASSERT_GE(calls.back().recordSize, sizeof condition);
        std::memcpy(&condition, calls.back().record, sizeof condition);
        for (const auto& [got, want] : {std::pair{condition.startTime, c.start}, std::pair{condition.endTime, c.end}}) {
            SCOPED_TRACE(c.from);
            EXPECT_EQ(got.year, want.year);
            EXPECT_EQ(got.month, want.month);
            EXPECT_EQ(got.day, want.day);
            EXPECT_EQ(got.hour, want.hour);
            EXPECT_EQ(got.minute, want.minute);
            EXPECT_EQ(got.second, want.second);
        }
    }
}

// A zone without daylight saving, eight hours east, from the first day of
// 1970 on: both conversions, and the search's converter alike.
TEST(LocalZoneUnits, ShanghaiIsEightHoursEast) {
    REQUIRE_ZONE("Asia/Shanghai");
    NetTime time{};
    ToNetTime(0, time);
    EXPECT_EQ(time.year, 1970);
    EXPECT_EQ(time.day, 1);
    EXPECT_EQ(time.hour, 8);
    ToNetTime(1729989000u, time);
    EXPECT_EQ(time.hour, 8);
    EXPECT_EQ(time.minute, 30);
    const FileTimeConverter converter;
    for (const auto& [fields, seconds] : {std::pair{At(1970, 1, 1, 8, 0, 0), 0u},
                                          std::pair{At(2024, 10, 27, 8, 30, 0), 1729989000u},
                                          std::pair{At(2024, 7, 1, 20, 0, 0), 1719835200u}}) {
        EXPECT_EQ(FromNetFileTime(fields), seconds);
        EXPECT_EQ(converter.FromNetFileTime(fields), seconds);
    }
}

}  // namespace
