// Record search: the time conversions and the file-record mapping on their
// own, then a search through Pexa_QueryRecrodFile whose answer (result,
// found count, file records) the network library is scripted to give.
//
// Input: two calendar times (uint32 each); a device file time (32 bytes); a
// descriptor (channel u8, size i32, start u32, end u32, 108 name bytes); the
// query (tag, channel, start, end, type: int32/uint32; capacity: int16 %
// 1024); the scripted answer (result i32, found count i16); the file records
// (what is left, at most the capacity's worth).
//
// Local time is a zone with daylight saving (set before anything reads it),
// so conversions meet the hour that repeats and the hour that is skipped.
#include "FuzzInput.h"

#include "recordings/TimeConversion.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <NetSDK.h>
#include <NetSDKControl.h>
#include <pexa_adapter.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

using fuzzinput::ByteReader;

namespace {

constexpr int kOrdinalFindFile = 22;
constexpr int32_t kSearchWaitMs = 5000;
constexpr auto kBound = std::chrono::seconds(60);  // generous bound for the worker thread
constexpr uint8_t kPattern = 0xA5;                 // bytes the conversions must leave alone

// The one report of a search, handed over from the worker thread.
class SearchReport {
public:
    static void OnFiles(const RecordFileInfo* files, int32_t count, void* user) {
        auto& report = *static_cast<SearchReport*>(user);
        std::vector<RecordFileInfo> copy;
        if (files != nullptr && count > 0) copy.assign(files, files + count);
        std::lock_guard<std::mutex> guard(report.m_lock);
        FUZZ_CHECK(!report.m_done);  // exactly one report per search
        report.m_null = files == nullptr;
        report.m_count = count;
        report.m_files = std::move(copy);
        report.m_done = true;
        report.m_changed.notify_all();
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(m_lock);
        FUZZ_CHECK(m_changed.wait_for(lock, kBound, [&] { return m_done; }));
    }

    bool IsNull() const { return m_null; }
    int32_t Count() const { return m_count; }
    const std::vector<RecordFileInfo>& Files() const { return m_files; }

private:
    std::mutex m_lock;  // guards the fields below, written on the worker thread
    std::condition_variable m_changed;
    bool m_done = false;
    bool m_null = false;
    int32_t m_count = 0;
    std::vector<RecordFileInfo> m_files;
};

bool SameWallTime(const NetFileTime& a, const NetFileTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

NetFileTime PatternedFileTime();

// The instant a wall time names, in 64 bits (in the repeated hour, the one
// the calendar library picks).
int64_t FullInstant(const NetFileTime& wall) {
    return QDateTime(QDate(wall.year, wall.month, wall.day), QTime(wall.hour, wall.minute, wall.second),
                     Qt::LocalTime)
        .toSecsSinceEpoch();
}

// A wall time in the hour that repeats names two instants an hour apart; the
// calendar library may take either (glibc's mktime guesses from its previous
// call), so the search's thread and this one may differ by that hour. The
// instants are compared as 32-bit values, which wrap past 2106: the wall
// times are those of the 64-bit instants they stand for.
bool SameInstantOrSameWallTime(uint32_t a, uint32_t b, const NetFileTime& wall) {
    if (a == b) return true;
    if (a - b != 3600u && b - a != 3600u) return false;
    const int64_t near = FullInstant(wall);
    const auto wallOf = [near](uint32_t low) {
        const int64_t full = near + static_cast<int32_t>(low - static_cast<uint32_t>(near));
        return QDateTime::fromSecsSinceEpoch(full, Qt::LocalTime);
    };
    const QDateTime wallA = wallOf(a);
    const QDateTime wallB = wallOf(b);
    return wallA.date() == wallB.date() && wallA.time() == wallB.time();
}

NetFileTime PatternedFileTime() {
    NetFileTime time;
    std::memset(&time, kPattern, sizeof time);
    return time;
}

void CheckCalendarTime(uint32_t seconds) {
    NetTime time;
    ToNetTime(seconds, time);
    FUZZ_CHECK(time.year >= 1970 && time.year <= 2106);
    FUZZ_CHECK(time.month >= 1 && time.month <= 12 && time.day >= 1 && time.day <= 31);
    FUZZ_CHECK(time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59);
    FUZZ_CHECK(time.second >= 0 && time.second <= 59);

    NetFileTime fileTime = PatternedFileTime();
    ToNetFileTime(seconds, fileTime);
    const NetFileTime untouched = PatternedFileTime();
    FUZZ_CHECK(fileTime.reserved12 == untouched.reserved12 && fileTime.reserved28 == untouched.reserved28);
    FUZZ_CHECK(fileTime.year == time.year && fileTime.month == time.month && fileTime.day == time.day &&
               fileTime.hour == time.hour && fileTime.minute == time.minute && fileTime.second == time.second);

    // Back and forth: the wall time stays; in the repeated hour the instant
    // may be the other one of the two.
    const uint32_t back = FromNetFileTime(fileTime);
    NetFileTime again = PatternedFileTime();
    ToNetFileTime(back, again);
    FUZZ_CHECK(SameWallTime(fileTime, again));
    const int64_t drift = int64_t{back} - int64_t{seconds};
    FUZZ_CHECK(drift >= -3600 && drift <= 3600);
}

void CheckFileRecord(ByteReader& input) {
    RecordFileInfo file;
    std::memset(&file, kPattern, sizeof file);
    file.channel = input.Take<uint8_t>();
    file.fileSizeKB = input.Take<int32_t>();
    file.startTime = input.Take<uint32_t>();
    file.endTime = input.Take<uint32_t>();
    input.TakeInto(file.fileName, sizeof(NetFileRecord::fileName));

    NetFileRecord record;
    std::memset(&record, kPattern, sizeof record);
    ToNetFileRecord(file, record);
    FUZZ_CHECK(record.channel == int32_t{file.channel});
    FUZZ_CHECK(record.fileSizeKB == file.fileSizeKB);
    FUZZ_CHECK(record.reservedTail == 0);
    FUZZ_CHECK(std::memcmp(record.fileName, file.fileName, sizeof record.fileName) == 0);
    NetFileTime start = PatternedFileTime();
    NetFileTime end = PatternedFileTime();
    ToNetFileTime(file.startTime, start);
    ToNetFileTime(file.endTime, end);
    FUZZ_CHECK(std::memcmp(&record.startTime, &start, sizeof start) == 0);
    FUZZ_CHECK(std::memcmp(&record.endTime, &end, sizeof end) == 0);
}

// Starts a search; a search that is still ending (its report has returned,
// its thread not yet) makes the start answer -1 for a moment.
void StartSearch(const RecordQuery& query, SearchReport& report) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    int32_t started;
    while ((started = Pexa_QueryRecrodFile(&query, &SearchReport::OnFiles, &report)) == -1 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    FUZZ_CHECK(started == 0);
}

void CheckSearch(ByteReader& input) {
    RecordQuery query;
    std::memset(&query, kPattern, sizeof query);
    query.loginHandle = 3;
    query.deviceTag = input.Take<int32_t>();
    query.channel = input.Take<int32_t>();
    query.startTime = input.Take<uint32_t>();
    query.endTime = input.Take<uint32_t>();
    query.recordType = input.Take<int32_t>();
    query.maxCount = input.Take<int16_t>() % 1024;
    const int32_t result = input.Take<int32_t>();
    const int32_t found = input.Take<int16_t>();
    const size_t capacity = query.maxCount > 0 ? static_cast<size_t>(query.maxCount) : 0;
    const std::vector<uint8_t> out = input.TakeBytes(capacity * sizeof(NetFileRecord));

    NETCTL_ClearScripts();
    NETCTL_JournalClear();
    NetScript script{};
    script.ordinal = kOrdinalFindFile;
    script.command = NETCTL_ANY_COMMAND;
    script.times = 1;
    script.result = result;
    script.out = out.empty() ? nullptr : out.data();
    script.outSize = static_cast<uint32_t>(out.size());
    script.hasOutCount = 1;
    script.outCount = found;
    NETCTL_Script(&script);

    SearchReport report;
    StartSearch(query, report);
    report.Wait();

    if (capacity == 0) {
        FUZZ_CHECK(NETCTL_JournalCountOf(kOrdinalFindFile) == 0);
        FUZZ_CHECK(report.IsNull() && report.Count() == -1);
        return;
    }
    NetJournalEntry call;
    FUZZ_CHECK(NETCTL_JournalLast(kOrdinalFindFile, &call) == 1);
    FUZZ_CHECK(call.args[0] == query.loginHandle && call.args[3] == query.maxCount && call.args[5] == kSearchWaitMs);
    NetFindCondition condition;
    FUZZ_CHECK(call.recordSize == sizeof condition);
    std::memcpy(&condition, call.record, sizeof condition);
    NetTime start;
    NetTime end;
    ToNetTime(query.startTime, start);
    ToNetTime(query.endTime, end);
    FUZZ_CHECK(condition.channel == query.channel && condition.recordType == query.recordType);
    FUZZ_CHECK(std::memcmp(&condition.startTime, &start, sizeof start) == 0);
    FUZZ_CHECK(std::memcmp(&condition.endTime, &end, sizeof end) == 0);
    FUZZ_CHECK(condition.reservedTail == 0);

    if (result <= 0) {
        FUZZ_CHECK(report.IsNull() && report.Count() == -1);
        return;
    }
    const int32_t expectedCount = found < 0 ? 0 : std::min<int32_t>(found, query.maxCount);
    FUZZ_CHECK(!report.IsNull() && report.Count() == expectedCount);
    // The library wrote the scripted bytes over the zeroed array.
    std::vector<NetFileRecord> records(capacity);
    std::memset(records.data(), 0, capacity * sizeof(NetFileRecord));
    if (!out.empty()) std::memcpy(records.data(), out.data(), out.size());
    for (int32_t i = 0; i < expectedCount; ++i) {
        const RecordFileInfo& file = report.Files()[static_cast<size_t>(i)];
        const NetFileRecord& record = records[static_cast<size_t>(i)];
        FUZZ_CHECK(file.deviceTag == query.deviceTag);
        FUZZ_CHECK(file.reserved4 == 0 && file.directDownload == 0);
        FUZZ_CHECK(file.recordType == static_cast<uint8_t>(query.recordType));
        FUZZ_CHECK(file.channel == static_cast<uint8_t>(record.channel));
        FUZZ_CHECK(file.reserved8[0] == 0 && file.reserved8[1] == 0 && file.reserved8[2] == 0 && file.reserved8[3] == 0);
        FUZZ_CHECK(SameInstantOrSameWallTime(file.startTime, FromNetFileTime(record.startTime), record.startTime));
        FUZZ_CHECK(SameInstantOrSameWallTime(file.endTime, FromNetFileTime(record.endTime), record.endTime));
        FUZZ_CHECK(std::memcmp(file.fileName, record.fileName, sizeof record.fileName) == 0);
        for (size_t b = sizeof record.fileName; b < sizeof file.fileName; ++b) FUZZ_CHECK(file.fileName[b] == 0);
        FUZZ_CHECK(file.fileSizeKB == record.fileSizeKB);
        for (uint8_t byte : file.reserved280) FUZZ_CHECK(byte == 0);
    }
}

void ShutDown() {
    Pexa_UnInitSDK();
    NETCTL_Reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Central European time: an hour repeats in October, one is skipped in March.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    NETCTL_Reset();
    FUZZ_CHECK(Pexa_InitSDK(1) != 0);
    std::atexit(ShutDown);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteReader input(data, size);
    CheckCalendarTime(input.Take<uint32_t>());
    CheckCalendarTime(input.Take<uint32_t>());
    NetFileTime deviceTime;
    input.TakeInto(&deviceTime, sizeof deviceTime);
    (void)FromNetFileTime(deviceTime);  // any fields, valid or not: no fault
    CheckFileRecord(input);
    CheckSearch(input);
    return 0;
}
