/*
 * Checks the record search export, which accepts or refuses a start at once and delivers the
 * result later through a callback on a worker thread. Tests script the answer of library ordinal
 * 22, start a search, and wait on a counter before they read what the callback stored. Several
 * tests hold a report open with a hook to see which starts are accepted meanwhile. Pexa_UnInitSDK
 * then serves as the point after which no further report can come, so final counts are read behind
 * it.
 */
#include "support/NetLibFixture.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace testsupport;

namespace {

// What one search reported.
struct Report {
    // Raised last in Callback, so a test that waits for it finds the other fields filled and
    // `inside` finished.
    Counter calls;
    std::mutex lock;
    std::vector<RecordFileInfo> files;
    bool nullArray = false;
    int32_t count = -99;
    void* user = nullptr;
    // Optional: run inside the callback.
    std::function<void()> inside;

    static void Callback(const RecordFileInfo* files, int32_t count, void* user) {
        auto* report = static_cast<Report*>(user);
        {
            std::lock_guard<std::mutex> guard(report->lock);
            report->nullArray = files == nullptr;
            report->count = count;
            report->user = user;
            for (int32_t i = 0; files != nullptr && i < count; ++i) report->files.push_back(files[i]);
        }
        // Runs without the lock, so a hook may block or start another search without holding up
        // access to the fields.
        if (report->inside) report->inside();
        report->calls.Add();
    }
};

RecordQuery Query(int32_t maxCount) {
    RecordQuery query{};
    query.loginHandle = 5;
    query.deviceTag = 0x1234;
    query.channel = 3;
    query.startTime = 1000;
    query.endTime = 2000;
    // 0x1FF does not fit a byte: the condition sent to the library keeps it whole, while the
    // reported file carries 0xFF.
    query.recordType = 0x1FF;
    query.maxCount = maxCount;
    return query;
}

// The name is filled to its last byte without a terminator, so a reported name ends in 0 only if
// the mapping sees to it. The end time is one hour after the start.
NetFileRecord DeviceFile(int32_t channel, int32_t sizeKB, char nameFill) {
    NetFileRecord record{};
    record.channel = channel;
    record.fileSizeKB = sizeKB;
    std::memset(record.fileName, nameFill, sizeof record.fileName);
    record.startTime = {2024, 5, 6, 0, 7, 8, 9, 0};
    record.endTime = {2024, 5, 6, 0, 8, 8, 9, 0};
    return record;
}

// `found` is set apart from the number of records, so a test can let the library claim more files
// than it delivers, or a negative number. `out` points into the caller's vector, which the callers
// keep alive until the report has come.
void ScriptSearch(int32_t result, const std::vector<NetFileRecord>& records, int32_t found) {
    NetScript script{};
    script.ordinal = 22;
    script.command = NETCTL_ANY_COMMAND;
    script.times = 1;
    script.result = result;
    script.out = records.empty() ? nullptr : records.data();
    script.outSize = static_cast<uint32_t>(records.size() * sizeof(NetFileRecord));
    script.hasOutCount = 1;
    script.outCount = found;
    NETCTL_Script(&script);
}

// The previous search's thread ends just after its report returns; a new
// search is refused until then.
int32_t StartWhenIdle(const RecordQuery& query, Report& report) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    int32_t started;
    // Only -1 is retried; any other result ends the loop at once, and after the deadline the last
    // -1 is returned.
    while ((started = Pexa_QueryRecrodFile(&query, &Report::Callback, &report)) == -1 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return started;
}

class RecordSearch : public NetLibTest {};

TEST_F(RecordSearch, MapsEveryFileAndPassesTheCondition) {
    // Device times are wall-clock times, so the expected seconds hold only with the zone fixed to
    // UTC.
    setenv("TZ", "UTC0", 1);
    tzset();
    const std::vector<NetFileRecord> records{DeviceFile(0x102, 77, 'x'), DeviceFile(4, 88, 'y')};
    ScriptSearch(1, records, 2);
    Report report;
    RecordQuery query = Query(10);
    ASSERT_EQ(Pexa_QueryRecrodFile(&query, &Report::Callback, &report), 0);
    ASSERT_TRUE(report.calls.WaitFor(1));
    ASSERT_EQ(report.count, 2);
    ASSERT_EQ(report.files.size(), 2u);
    for (const RecordFileInfo& file : report.files) {
        EXPECT_EQ(file.deviceTag, 0x1234);
        EXPECT_EQ(file.recordType, 0xFF);
        EXPECT_EQ(file.fileName[108], 0) << "a full 108-byte name still ends in 0";
        EXPECT_EQ(file.directDownload, 0);
    }
    EXPECT_EQ(report.files[0].channel, 0x02) << "low byte of the device's channel";
    EXPECT_EQ(report.files[0].fileSizeKB, 77);
    EXPECT_EQ(report.files[0].fileName[0], 'x');
    EXPECT_EQ(report.files[0].startTime, 1714979289u);  // 2024-05-06 07:08:09 UTC
    EXPECT_EQ(report.files[0].endTime, 1714979289u + 3600);
    EXPECT_EQ(report.files[1].channel, 4);

    const NetJournalEntry call = JournalOf(22).at(0);
    EXPECT_EQ(call.args[0], 5);
    EXPECT_EQ(call.args[3], 10) << "capacity";
    EXPECT_EQ(call.args[5], 5000) << "wait time";
    NetFindCondition condition;
    ASSERT_GE(call.recordSize, sizeof condition);
    std::memcpy(&condition, call.record, sizeof condition);
    EXPECT_EQ(condition.channel, 3);
    EXPECT_EQ(condition.recordType, 0x1FF);
    EXPECT_EQ(condition.startTime.minute, 16);  // 1000 s = 00:16:40
    EXPECT_EQ(condition.startTime.second, 40);
    EXPECT_EQ(condition.endTime.minute, 33);
    EXPECT_EQ(condition.reservedTail, 0);
    unsetenv("TZ");
    tzset();
}

TEST_F(RecordSearch, ResultShapes) {
    struct Case {
        const char* name;
        int32_t maxCount;
        int32_t result;
        int32_t found;
        int32_t expectCount;
        bool expectNull;
    };
    // The start is accepted in each case; the outcome shows in the report. A found number is held
    // between 0 and the capacity: 9 with capacity 2 gives 2, and -4 gives 0. A library result of 0
    // or below, or a capacity of 0 or below, gives count -1 with a null array. An empty success
    // has count 0 and a non-null array, so a client can tell it from a failure.
    const Case cases[] = {
        {"empty success", 5, 1, 0, 0, false},
        {"failure", 5, 0, 3, -1, true},
        {"negative failure", 5, -3, 3, -1, true},
        {"found above capacity", 2, 1, 9, 2, false},
        {"negative found", 2, 1, -4, 0, false},
        {"capacity zero", 0, 1, 0, -1, true},
        {"negative capacity", -1, 1, 0, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops a result that an earlier case may have left unused, so that it cannot answer this
        // one.
        NETCTL_ClearScripts();
        const std::vector<NetFileRecord> records(2, DeviceFile(1, 1, 'a'));
        ScriptSearch(c.result, records, c.found);
        Report report;
        RecordQuery query = Query(c.maxCount);
        ASSERT_EQ(StartWhenIdle(query, report), 0);
        ASSERT_TRUE(report.calls.WaitFor(1));
        EXPECT_EQ(report.count, c.expectCount);
        EXPECT_EQ(report.nullArray, c.expectNull);
        EXPECT_EQ(report.user, &report);
    }
}

TEST_F(RecordSearch, NullQueryStartsNothing) {
    Report report;
    EXPECT_EQ(Pexa_QueryRecrodFile(nullptr, &Report::Callback, &report), -1);
    EXPECT_EQ(NETCTL_JournalCountOf(22), 0);
}

// While a report runs its search is over: a start from inside it or from
// another thread is accepted and runs once the report has returned; a start
// while that next search has not reported is refused.
TEST_F(RecordSearch, OneSearchAtATime) {
    // Two results for the two searches that are accepted; the refused start needs none.
    ScriptSearch(1, {}, 0);
    ScriptSearch(1, {}, 0);
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, release = false;
    Report first, fromInsideReport;
    int32_t fromInside = -99;
    first.inside = [&] {
        RecordQuery again = Query(1);
        fromInside = Pexa_QueryRecrodFile(&again, &Report::Callback, &fromInsideReport);
        std::unique_lock<std::mutex> guard(lock);
        inside = true;
        changed.notify_all();
        // Holds the first report open while the main thread tries its own start; the time limit
        // keeps a failed test from blocking the worker for good.
        changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return release; });
    };
    RecordQuery query = Query(1);
    ASSERT_EQ(Pexa_QueryRecrodFile(&query, &Report::Callback, &first), 0);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return inside; }));
    }
    EXPECT_EQ(fromInside, 0) << "a start from inside the report";
    Report second;
    RecordQuery other = Query(1);
    EXPECT_EQ(Pexa_QueryRecrodFile(&other, &Report::Callback, &second), -1)
        << "the search started inside the report has not reported";
    EXPECT_EQ(fromInsideReport.calls.Value(), 0) << "the next search waits for the report to return";
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
        changed.notify_all();
    }
    ASSERT_TRUE(first.calls.WaitFor(1));
    ASSERT_TRUE(fromInsideReport.calls.WaitFor(1));
    Pexa_UnInitSDK();  // waits for the worker to finish
    EXPECT_EQ(first.calls.Value(), 1);
    EXPECT_EQ(fromInsideReport.calls.Value(), 1);
    EXPECT_EQ(second.calls.Value(), 0);
    EXPECT_EQ(NETCTL_JournalCountOf(22), 2);
}

// Starts from many threads at once: every accepted one reports exactly once,
// and no two reports overlap.
TEST_F(RecordSearch, ConcurrentStartsRunOneAtATime) {
    // How many starts are accepted depends on timing, so the result is scripted without a limit.
    NETCTL_ScriptResult(22, 1, NETCTL_FOREVER);
    std::atomic<int> started{0};
    std::atomic<int> inReport{0};
    std::atomic<bool> overlapped{false};
    Report report;
    std::mutex lock;
    std::condition_variable go;
    bool release = false;
    report.inside = [&] {
        if (++inReport > 1) overlapped = true;
        std::unique_lock<std::mutex> guard(lock);
        go.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return release; });
        --inReport;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            RecordQuery query = Query(1);
            if (Pexa_QueryRecrodFile(&query, &Report::Callback, &report) == 0) ++started;
        });
    // The first report is still held by its hook while the threads are joined, so all eight starts
    // are made before it can return and at most one more search can be queued.
    for (auto& t : threads) t.join();
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
        go.notify_all();
    }
    ASSERT_GE(started.load(), 1);
    ASSERT_TRUE(report.calls.WaitFor(started.load()));
    // Ends the worker, so the count below is final and a surplus report would show.
    Pexa_UnInitSDK();
    EXPECT_EQ(report.calls.Value(), started.load());
    EXPECT_LE(started.load(), 2) << "one search before the first report, at most one queued during it";
    EXPECT_FALSE(overlapped.load());
}

// A client whose report signals its main thread and then goes on (here: until
// the main thread has made its next start) gets every next search started:
// the previous search is over once its report has begun.
struct SignallingReport {
    Counter signalled;  // reports that have signalled
    Counter starts;     // starts the main thread has made
    static void Callback(const RecordFileInfo*, int32_t, void* user) {
        auto* self = static_cast<SignallingReport*>(user);
        // Read before the signal is added: reports do not overlap, so the old value plus one is
        // this report's own number and the number of starts it waits for.
        const int round = self->signalled.Value() + 1;
        self->signalled.Add();
        self->starts.WaitFor(round);
    }
};

TEST_F(RecordSearch, StartTheMomentTheReportSignals) {
    NETCTL_ScriptResult(22, 1, NETCTL_FOREVER);
    constexpr int kRounds = 20;
    SignallingReport report;
    RecordQuery query = Query(1);
    ASSERT_EQ(Pexa_QueryRecrodFile(&query, &SignallingReport::Callback, &report), 0);
    // The start before the loop leads to report 1 and the loop's 19 starts to the rest, 20 in all.
    // In round 1 the main thread sees report 1, starts the second search, and then lets report 1
    // return.
    for (int round = 1; round < kRounds; ++round) {
        ASSERT_TRUE(report.signalled.WaitFor(round));
        const int32_t started = Pexa_QueryRecrodFile(&query, &SignallingReport::Callback, &report);
        // Added before the check, so that the waiting report is let go even when the start was
        // refused.
        report.starts.Add();
        ASSERT_EQ(started, 0) << "round " << round;
    }
    ASSERT_TRUE(report.signalled.WaitFor(kRounds));
    // Report 20 waits for 20 starts, but the loop has counted 19; this one releases it without a
    // new search.
    report.starts.Add();
    Pexa_UnInitSDK();
    EXPECT_EQ(report.signalled.Value(), kRounds);
}

TEST_F(RecordSearch, UnInitWaitsForTheReport) {
    ScriptSearch(1, {}, 0);
    std::atomic<bool> reportDone{false};
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    Report report;
    report.inside = [&] {
        {
            std::lock_guard<std::mutex> guard(lock);
            entered = true;
            changed.notify_all();
        }
        // Gives the main thread time to enter Pexa_UnInitSDK; if that returned early, it would
        // find reportDone still false.
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        reportDone = true;
    };
    RecordQuery query = Query(1);
    ASSERT_EQ(Pexa_QueryRecrodFile(&query, &Report::Callback, &report), 0);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return entered; }));
    }
    Pexa_UnInitSDK();
    EXPECT_TRUE(reportDone.load());
}

TEST_F(RecordSearch, UnInitFromInsideTheReport) {
    ScriptSearch(1, {}, 0);
    Report report;
    // Runs on the worker thread, which cannot join itself, so the call has to return without
    // waiting for that thread to end.
    report.inside = [] { Pexa_UnInitSDK(); };
    RecordQuery query = Query(1);
    ASSERT_EQ(Pexa_QueryRecrodFile(&query, &Report::Callback, &report), 0);
    // `calls` rises after the hook, so the shutdown has returned before the new Pexa_InitSDK is
    // made.
    ASSERT_TRUE(report.calls.WaitFor(1));
    // The worker thread object outlived its own routine; a new manager works.
    ASSERT_TRUE(Pexa_InitSDK(1));
    ScriptSearch(1, {}, 0);
    Report again;
    RecordQuery next = Query(1);
    ASSERT_EQ(StartWhenIdle(next, again), 0);
    ASSERT_TRUE(again.calls.WaitFor(1));
}

}  // namespace
