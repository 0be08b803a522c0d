// File search of the simulated devices: which recordings a condition finds,
// in which order, how the records are filled, and which searches fail.
#include "SimMedia.h"

using namespace netsdktest;

namespace {

// Above the four recordings that the widest search finds, so capacity limits a result only where a
// test passes a smaller one.
constexpr int32_t kCapacity = 8;
const std::string kMorning = "ch00_20250110090000.rec";  // named by default

// Both Search overloads end in one call of NETSDK_FindFile that writes into `records`. Tests may
// inspect the raw records afterwards, but the next Search refills them.
class SimSearch : public SimStreamTest {
protected:
    struct Result {
        int32_t result;
        int32_t found;
        std::vector<std::string> names;
    };
    Result Search(int32_t channel, int32_t type, NetTime start, NetTime end, int32_t capacity = kCapacity,
                  int32_t who = 0) {
        const NetFindCondition condition = Condition(channel, type, start, end);
        return Search(&condition, capacity, who);
    }
    Result Search(const NetFindCondition* condition, int32_t capacity, int32_t who = 0) {
        // One record more than kCapacity, so that the entry after the last one found exists even
        // when the capacity is used up. The filler shows which records the call wrote.
        records.assign(kCapacity + 1, Filler());
        // `found` starts at -1, so a call that sets it to 0 can be told from one that leaves it
        // alone.
        Result r{0, -1, {}};
        // A `who` of 0 stands for the fixture's own login.
        r.result = NETSDK_FindFile(who ? who : login, condition, records.data(), capacity, &r.found, 5000);
        for (int32_t i = 0; i < r.found; ++i) r.names.emplace_back(Name(records[static_cast<size_t>(i)]));
        return r;
    }
    static NetFileRecord Filler() {
        NetFileRecord record;
        // Zero would be a plausible field value, so a pattern that no expected record contains is
        // used.
        std::memset(&record, 0xCC, sizeof record);
        return record;
    }
    static std::string Name(const NetFileRecord& record) {
        // The length is bounded by the field, so a name without a terminating zero cannot be read
        // past its end.
        return std::string(record.fileName, strnlen(record.fileName, sizeof record.fileName));
    }
    std::vector<NetFileRecord> records;
};

using Names = std::vector<std::string>;

TEST_F(SimSearch, FindsTheRecordingsOfChannelTypeAndSpanByStartTime) {
    struct Case {
        const char* what;
        int32_t channel, type;
        NetTime start, end;
        Names expected;
    };
    const NetTime dayStart = At(0, 0, 0), dayEnd = At(23, 59, 59);
    // Type 0 matches every type. A span has to overlap a recording, not just touch it: a.rec runs
    // from 8:00:00 to 8:00:10, so a search from 8:00:10 to 8:00:20 leaves it out. Finding nothing
    // is still a success with result 1.
    const Case cases[] = {
        {"the whole day, every type", 0, 0, dayStart, dayEnd, {"a.rec", "overlap.rec", "b.rec", kMorning}},
        {"type 1", 0, 1, dayStart, dayEnd, {"a.rec", kMorning}},
        {"type 2", 0, 2, dayStart, dayEnd, {"b.rec"}},
        {"a type no recording has", 0, 9, dayStart, dayEnd, {}},
        {"edges that only touch do not overlap", 0, 0, At(8, 0, 10), At(8, 0, 20), {"overlap.rec"}},
        {"a span inside one recording", 0, 0, At(8, 0, 5), At(8, 0, 6), {"a.rec"}},
        {"a span over the end of one and the start of another", 0, 0, At(8, 0, 13), At(8, 0, 21),
         {"overlap.rec", "b.rec"}},
        {"another day", 0, 0, At(0, 0, 0, 11), At(23, 0, 0, 11), {}},
        {"a channel without recordings", 1, 0, dayStart, dayEnd, {}},
        {"channel 2", 2, 0, dayStart, dayEnd, {"silent.rec"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Search(c.channel, c.type, c.start, c.end);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.names, c.expected);
        // Four filler bytes read as one number; the cast is needed because the literal is
        // unsigned.
        EXPECT_EQ(records[static_cast<size_t>(r.found)].channel, static_cast<int32_t>(0xCCCCCCCC))
            << "the record after the last found is untouched";
    }
}

TEST_F(SimSearch, SearchesThatFailReturnZeroAndFindNothing) {
    NetFindCondition invalid = Condition(0, 0, At(8, 0, 0), At(9, 0, 0));
    // Month 13 is the only fault in a condition that is otherwise valid.
    invalid.startTime.month = 13;
    struct Case {
        const char* what;
        int32_t channel;
        NetTime start, end;
        int32_t who;
    };
    // Channel 3 fails because the device lacks it, whereas channel 1 in the test above exists
    // without recordings and succeeds.
    const Case cases[] = {
        {"a channel the device does not have", 3, At(0, 0, 0), At(23, 0, 0), 0},
        {"channel -1", -1, At(0, 0, 0), At(23, 0, 0), 0},
        {"end before start", 0, At(9, 0, 0), At(8, 0, 0), 0},
        {"an empty span", 0, At(8, 0, 5), At(8, 0, 5), 0},
        {"an unknown login", 0, At(0, 0, 0), At(23, 0, 0), 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Search(c.channel, 0, c.start, c.end, kCapacity, c.who);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.found, 0);
    }
    EXPECT_EQ(Search(&invalid, kCapacity).result, 0) << "a date that does not exist";
    EXPECT_EQ(Search(nullptr, kCapacity).result, 0) << "no condition";
}

TEST_F(SimSearch, CapacityLimitsTheRecordsWritten) {
    const Result two = Search(0, 0, At(0, 0, 0), At(23, 0, 0), 2);
    // Four recordings match, but a full buffer is no failure: the two earliest are returned and
    // the third record keeps its filler.
    EXPECT_EQ(two.result, 1);
    EXPECT_EQ(two.names, (Names{"a.rec", "overlap.rec"}));
    EXPECT_EQ(records[2].channel, static_cast<int32_t>(0xCCCCCCCC));

    const NetFindCondition condition = Condition(0, 0, At(0, 0, 0), At(23, 0, 0));
    int32_t found = -1;
    // A null buffer is accepted when the capacity is 0, and `found` still changes from -1 to 0.
    EXPECT_EQ(NETSDK_FindFile(login, &condition, nullptr, 0, &found, 5000), 1);
    EXPECT_EQ(found, 0);
}

TEST_F(SimSearch, RecordsAreFilledWhole) {
    const Result r = Search(0, 1, At(8, 0, 0), At(8, 0, 1));
    ASSERT_EQ(r.found, 1);
    // A copy, because the second search below overwrites `records`.
    const NetFileRecord a = records[0];
    EXPECT_EQ(a.channel, 0);
    EXPECT_GT(a.fileSizeKB, 0);
    // Compares the whole field of 5 + 103 = 108 bytes, so the bytes after the name must be zero
    // and not leftover filler.
    EXPECT_EQ(std::string(a.fileName, sizeof a.fileName), std::string("a.rec") + std::string(103, '\0'));
    const NetFileTime start{2025, 1, 10, 0, 8, 0, 0, 0};
    const NetFileTime end{2025, 1, 10, 0, 8, 0, 10, 0};
    EXPECT_EQ(std::memcmp(&a.startTime, &start, sizeof start), 0);
    EXPECT_EQ(std::memcmp(&a.endTime, &end, sizeof end), 0);
    EXPECT_EQ(a.reservedTail, 0);

    const Result b = Search(0, 2, At(0, 0, 0), At(23, 0, 0));
    ASSERT_EQ(b.found, 1);
    // b.rec should have six tenths of the size of a.rec, which lasts 10 s; the margin of 2 KB
    // allows for rounding.
    EXPECT_NEAR(records[0].fileSizeKB, a.fileSizeKB * 6 / 10, 2) << "size follows duration";
}

}  // namespace

namespace {

TEST_F(SimSearch, AScriptOverridesTheSimulatedSearch) {
    // The scripted 0 answers one call, so the first search fails and the second reaches the
    // simulation.
    NETCTL_ScriptResult(22, 0, 1);
    EXPECT_EQ(Search(0, 0, At(0, 0, 0), At(23, 0, 0)).result, 0) << "scripted failure";
    EXPECT_EQ(Search(0, 0, At(0, 0, 0), At(23, 0, 0)).names.size(), 4u) << "the simulation answers again";
    // Both searches are journalled, the scripted one included.
    EXPECT_EQ(NETCTL_JournalCountOf(22), 2);
}

}  // namespace
