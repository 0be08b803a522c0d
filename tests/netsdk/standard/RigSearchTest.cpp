// Record search through the adapter's exports against the rig's recorder
// (device 1 of tests/standard-rig/devices.json, in the zone
// CET-1CEST,M3.5.0,M10.5.0/3): its recordings in time order, cut to the
// span, an empty span, the record type, paging, a recorder without search,
// and the same recordings as the simulator gives for the same device file.
// The process runs in the device's zone, as the adapter reads the devices'
// times in the machine's zone.
#include "RigSupport.h"
#include "ScriptedRecorder.h"

#include <pexa_adapter.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace standardtest;

namespace {

// In a POSIX zone string the sign is reversed, so CET-1 means one hour ahead of UTC. Summer time
// runs from the last Sunday of March to the last Sunday of October, so the recordings of 2 March
// fall in CET.
constexpr const char* kDeviceZone = "CET-1CEST,M3.5.0,M10.5.0/3";
// 2026-03-02 10:00:00 in the device's zone (CET, UTC+1).
constexpr uint32_t kTen = 1772442000;

// Carries one search's result from the adapter's thread to Search, which owns it on its stack and
// passes its address as the user pointer.
struct Found {
    std::mutex lock;  // the adapter's worker thread reports
    std::condition_variable done;
    bool reported = false;
    // Search takes a negative count as failure, so this start value also yields no result when no
    // report arrives in time.
    int32_t count = -2;
    std::vector<RecordFileInfo> files;
    static void PEXA_CALL Callback(const RecordFileInfo* files, int32_t count, void* user) {
        auto* found = static_cast<Found*>(user);
        std::lock_guard<std::mutex> guard(found->lock);
        found->count = count;
        // The entries are copied because Search reads them only after the callback has returned. A
        // null array or a count of zero or less copies nothing.
        for (int32_t i = 0; files != nullptr && i < count; ++i) found->files.push_back(files[i]);
        found->reported = true;
        // Notified while the lock is held, so Search cannot leave its wait and destroy this object
        // before the callback is done with it.
        found->done.notify_all();
    }
};

struct Record {
    int channel;
    uint32_t start, end;
    std::string name;
};

// One search through Pexa_QueryRecrodFile; nothing when it failed.
std::optional<std::vector<Record>> Search(int32_t login, int32_t channel, uint32_t from, uint32_t to,
                                          int32_t type = 0, int32_t max = 100) {
    RecordQuery query{};
    query.loginHandle = login;
    // An arbitrary mark, which must come back in each record found.
    query.deviceTag = 77;
    query.channel = channel;
    query.startTime = from;
    query.endTime = to;
    query.recordType = type;
    query.maxCount = max;
    Found found;
    // The previous search's thread ends just after its report has returned.
    int32_t started = -1;
    // A start is refused with -1, so it is tried again every few milliseconds until another value
    // comes or WaitFor gives up. EXPECT is used because ASSERT cannot return from a function with
    // a result.
    EXPECT_TRUE(WaitFor([&] { return (started = Pexa_QueryRecrodFile(&query, &Found::Callback, &found)) != -1; }));
    std::unique_lock<std::mutex> guard(found.lock);
    // The predicate covers a report that came before this wait began, whose notification would
    // otherwise be missed.
    EXPECT_TRUE(found.done.wait_for(guard, std::chrono::seconds(60), [&] { return found.reported; }));
    if (found.count < 0) return std::nullopt;
    std::vector<Record> records;
    for (const RecordFileInfo& file : found.files) {
        EXPECT_EQ(file.deviceTag, 77);
        // With a zero here, the conversion to std::string below ends at this index at the latest.
        EXPECT_EQ(file.fileName[107], 0);
        records.push_back({file.channel, file.startTime, file.endTime, file.fileName});
        EXPECT_GT(file.fileSizeKB, 0) << file.fileName;
    }
    return records;
}

// Compares element by element, in order. An expected record with an empty name leaves the name
// unchecked. A failed ASSERT leaves only this helper, and the calling test goes on.
void ExpectRecords(const std::optional<std::vector<Record>>& found, const std::vector<Record>& expected) {
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*found)[i].channel, expected[i].channel) << i;
        EXPECT_EQ((*found)[i].start, expected[i].start) << i << " " << (*found)[i].name;
        EXPECT_EQ((*found)[i].end, expected[i].end) << i << " " << (*found)[i].name;
        if (!expected[i].name.empty()) {
            EXPECT_EQ((*found)[i].name, expected[i].name) << i;
        }
    }
}

// Switches the process to the device's zone once for the suite, then gives each test a freshly
// initialised SDK and an empty request log. Tests store the handle from LogIn in the login member,
// which TearDown uses to log out.
class RigSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* zone = std::getenv("TZ");
        // Copied because the pointer from getenv may not survive the setenv below. An unset
        // variable is kept apart from an empty one, so that the teardown can restore either state.
        s_savedZone = zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
        ::setenv("TZ", kDeviceZone, 1);
        ::tzset();
    }
    static void TearDownTestSuite() {
        if (s_savedZone) ::setenv("TZ", s_savedZone->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    void SetUp() override {
        rig = ReadRigEnv(std::string(STANDARD_RIG_STATE) + "/rig-recorder");
        // The skip returns before the SDK is initialised. GoogleTest still runs TearDown
        // afterwards, hence its check for an empty rig.
        if (rig.empty()) GTEST_SKIP() << SkipReason(std::string(STANDARD_RIG_STATE) + "/rig-recorder");
        ASSERT_TRUE(Pexa_InitSDK(7));
        Control(rig["RIG_ONVIF_CONTROL"] + "/requests/clear");
    }
    void TearDown() override {
        // The login has to end before the SDK is shut down.
        if (login > 0) Pexa_Logout(login);
        Pexa_UnInitSDK();
        // Puts back the settings that single tests change, so the next test starts from the same
        // recorder.
        if (!rig.empty()) Control(rig["RIG_ONVIF_CONTROL"] + "/set?search_page=0&no_search=0");
    }
    // Returns the handle without storing it; a value above zero is a login.
    int32_t LogIn() {
        LoginInfo info{};
        return Pexa_LoginDevice("127.0.0.1", std::stoi(rig["RIG_ONVIF_PORT"]), rig["RIG_USER"].c_str(),
                                rig["RIG_PASSWORD"].c_str(), &info, 0);
    }
    // Asks the recorder which requests of this operation it has logged since the last clear.
    // Without a JSON array in the answer the result is empty.
    QJsonArray Requests(const std::string& operation) {
        return Control(rig["RIG_ONVIF_CONTROL"] + "/requests?operation=" + operation, "GET").array();
    }

    static std::optional<std::string> s_savedZone;
    std::map<std::string, std::string> rig;
    int32_t login = 0;
};

std::optional<std::string> RigSearchTest::s_savedZone;

// The second recording starts in the second the first one ends, and nothing lies between kTen + 8
// and kTen + 20. Each name ends in its start time in UTC: kTen + 4 is 10:00:04 in the zone, hence
// 090004Z.
const std::vector<Record> kChannel0 = {
    {0, kTen, kTen + 4, "rec-0-0_20260302T090000Z"},
    {0, kTen + 4, kTen + 8, "rec-0-1_20260302T090004Z"},
    {0, kTen + 20, kTen + 26, "Gap%2Fafter%2012%20s_20260302T090020Z"},
};

}  // namespace

TEST_F(RigSearchTest, FindsTheChannelsRecordingsInTimeOrder) {
    login = LogIn();
    ASSERT_GT(login, 0);
    ExpectRecords(Search(login, 0, kTen - 3600, kTen + 3600), kChannel0);
    ExpectRecords(Search(login, 1, kTen - 3600, kTen + 3600), {{1, kTen + 2, kTen + 7, "rec-1-0_20260302T090002Z"}});
    // Every started search was ended.
    EXPECT_EQ(Requests("EndSearch").size(), Requests("FindRecordings").size() + Requests("FindEvents").size());
    // One for each of the two searches above, at least.
    EXPECT_GE(Requests("FindRecordings").size(), 2u);
}

TEST_F(RigSearchTest, CutsRecordingsToTheSpanAndFindsNothingInAGap) {
    login = LogIn();
    ASSERT_GT(login, 0);
    // The name follows the cut start, not the recording's own: 0 to 4 cut at 2 begins at 09:00:02
    // UTC, hence 090002Z. The last recording, 20 to 26, is cut at its end to 22.
    ExpectRecords(Search(login, 0, kTen + 2, kTen + 22), {{0, kTen + 2, kTen + 4, "rec-0-0_20260302T090002Z"},
                                                          {0, kTen + 4, kTen + 8, ""},
                                                          {0, kTen + 20, kTen + 22, ""}});
    // The span 10 to 18 lies wholly in the gap from 8 to 20. ExpectRecords requires a result, so
    // this must be a successful search with no records, not a failed one.
    ExpectRecords(Search(login, 0, kTen + 10, kTen + 18), {});
    // At most as many as asked for: the first ones.
    ExpectRecords(Search(login, 0, kTen - 3600, kTen + 3600, 0, 2), {kChannel0[0], kChannel0[1]});
}

TEST_F(RigSearchTest, TypesZeroAndOneFindRecordingsOthersNothing) {
    login = LogIn();
    ASSERT_GT(login, 0);
    ExpectRecords(Search(login, 0, kTen - 3600, kTen + 3600, 1), kChannel0);
    // An unmatched type is also a success with zero records.
    ExpectRecords(Search(login, 0, kTen - 3600, kTen + 3600, 2), {});
}

TEST_F(RigSearchTest, ReadsEveryPageOfAPagedSearch) {
    Control(rig["RIG_ONVIF_CONTROL"] + "/set?search_page=1");
    login = LogIn();
    ASSERT_GT(login, 0);
    ExpectRecords(Search(login, 0, kTen - 3600, kTen + 3600), kChannel0);
    // Three recordings at one a page take at least three result requests.
    EXPECT_GE(Requests("GetRecordingSearchResults").size(), 3u);
}

TEST_F(RigSearchTest, ARecorderWithoutSearchFindsNothing) {
    Control(rig["RIG_ONVIF_CONTROL"] + "/set?no_search=1");
    login = LogIn();
    ASSERT_GT(login, 0);
    ExpectRecords(Search(login, 0, kTen - 3600, kTen + 3600), {});
    // The empty result must come without a search having been tried on the recorder.
    EXPECT_EQ(Requests("FindRecordings").size(), 0u);
}

// Runs the same five queries through the simulator's command line and through the adapter, then
// compares channel, start and end. The spans repeat cases of the tests above: full hour, second
// channel, gap and record types.
TEST_F(RigSearchTest, FindsTheSameRecordingsAsTheSimulator) {
    login = LogIn();
    ASSERT_GT(login, 0);
    struct Span {
        int channel;
        uint32_t from, to;
        int type;
    } const kSpans[] = {{0, kTen - 3600, kTen + 3600, 0}, {1, kTen - 3600, kTen + 3600, 0},
                        {0, kTen + 10, kTen + 18, 0},     {0, kTen - 3600, kTen + 3600, 1},
                        {0, kTen - 3600, kTen + 3600, 2}};
    for (const Span& span : kSpans) {
        // The simulator, in a process of its own, with the same device file and zone.
        const std::string command = "./pexa --device-file '" + rig["RIG_DEVICE_FILE"] + "' -q -d 127.0.0.1:8001 records --json" +
                                    " --channel " + std::to_string(span.channel) + " --from " + std::to_string(span.from) +
                                    " --to " + std::to_string(span.to) + " --type " + std::to_string(span.type);
        // The child inherits this process's environment, and with it the TZ set for the suite.
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string text;
        char buffer[4096];
        // Reads to the end of the output before pclose, as a child blocked on a full pipe would
        // never exit.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        ASSERT_EQ(::pclose(pipe), 0) << command << "\n" << text;
        std::vector<Record> simulated;
        for (const auto& entry : QJsonDocument::fromJson(QByteArray::fromStdString(text))["recordings"].toArray()) {
            const QJsonObject recording = entry.toObject();
            // The name stays empty, so ExpectRecords does not compare it.
            simulated.push_back({recording["channel"].toInt(), static_cast<uint32_t>(recording["startSeconds"].toInteger()),
                                 static_cast<uint32_t>(recording["endSeconds"].toInteger()), ""});
        }
        SCOPED_TRACE(command);
        ExpectRecords(Search(login, span.channel, span.from, span.to, span.type), simulated);
    }
}

// The interface's 100 records, of a recorder that holds more: the first
// hundred in time order, through the exports (a scripted recorder on
// loopback, as the rig's device file holds a few recordings only).
TEST(RigSearchLimit, KeepsTheFirstHundredOfMore) {
    ScriptedRecorder recorder;
    recorder.pageSize = 25;
    // Runs from 149 down to 0, so the recorder lists the newest recording first and the time order
    // has to come from the search.
    for (int i = 150; i-- > 0;) {
        char from[32], to[32];
        // Recording i starts at minute i of the day and lasts 30 seconds: number 149 starts at
        // 02:29:00.
        std::snprintf(from, sizeof from, "2026-03-02T%02d:%02d:00Z", i / 60, i % 60);
        std::snprintf(to, sizeof to, "2026-03-02T%02d:%02d:30Z", i / 60, i % 60);
        recorder.recordings.push_back(Recording("r" + std::to_string(i), "src0", from, to));
    }
    ASSERT_TRUE(Pexa_InitSDK(7));
    LoginInfo info{};
    const int32_t login = Pexa_LoginDevice("127.0.0.1", recorder.port(), "admin", "pw", &info, 0);
    ASSERT_GT(login, 0);
    const uint32_t midnight = 1772409600;  // 2026-03-02 00:00:00 UTC
    // A day on either side keeps all 150 recordings inside the span whatever zone the process runs
    // in. The checks below compare only differences between times for the same reason.
    const auto found = Search(login, 0, midnight - 86400, midnight + 86400);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 100u);
    for (size_t i = 0; i < found->size(); ++i) {
        // The times are unsigned, so start minus end wraps round; the expected value is -30
        // wrapped in the same way.
        EXPECT_EQ((*found)[i].start - (*found)[i].end, static_cast<uint32_t>(-30)) << i;
        if (i > 0) {
            EXPECT_EQ((*found)[i].start - (*found)[i - 1].start, 60u) << i;
        }
    }
    // 150 recordings at 25 a page make six pages. All must be read, not just the four that fill
    // 100 records, because the earliest recordings come last.
    EXPECT_EQ(recorder.Count(":GetRecordingSearchResults"), 6u);
    Pexa_Logout(login);
    Pexa_UnInitSDK();
}
