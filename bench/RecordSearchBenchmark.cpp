// Record search of 10,000 files through Pexa_QueryRecrodFile: the network
// library's search is scripted to return 10,000 NetFileRecord, and each run
// waits for the client's RecordQueryCallback with the 10,000 RecordFileInfo.
// Beside it, for where the time goes: the 20,000 device-time conversions a
// search makes, and memcpy of the bytes it moves (10,000 records in, 10,000
// results out).
//
// Argument 0 runs with the environment as it is; 1 with TZ=:/etc/localtime
// (the same zone, named): without TZ, the C library looks at /etc/localtime
// again on every mktime; 2 with TZ=Europe/Berlin, a zone whose clocks go
// forward inside the files' days. The conversions alone are timed both as a
// search makes them (the zone read once) and through FromNetFileTime, one
// mktime each.
#include "recordings/TimeConversion.h"

#include <NetSDK.h>
#include <NetSDKControl.h>
#include <pexa_adapter.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kFiles = 10000;
constexpr int32_t kFindFileOrdinal = 22;

constexpr std::time_t kFirstFile = 1709251200;  // 2024-03-01 00:00 on the device's clock

NetFileTime DeviceClock(std::time_t wallClock) {
    std::tm fields{};
    ::gmtime_r(&wallClock, &fields);
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, 0, fields.tm_hour, fields.tm_min,
            fields.tm_sec, 0};
}

// One recording every ten minutes from 2024-03-01 on (ten weeks: the clocks
// of many zones go forward in it), ten minutes long.
const std::vector<NetFileRecord>& DeviceFiles() {
    static const std::vector<NetFileRecord> files = [] {
        std::vector<NetFileRecord> records(kFiles);
        for (int32_t i = 0; i < kFiles; ++i) {
            NetFileRecord& r = records[static_cast<size_t>(i)];
            r.channel = 1;
            r.fileSizeKB = 150000 + i;
            std::snprintf(r.fileName, sizeof r.fileName, "ch01_%08d.rec", i);
            const std::time_t start = kFirstFile + std::time_t{600} * i;
            r.startTime = DeviceClock(start);
            r.endTime = DeviceClock(start + 599);
        }
        return records;
    }();
    return files;
}

const char* ZoneOfArgument(int64_t argument) {
    if (argument == 1) return ":/etc/localtime";
    if (argument == 2) return "Europe/Berlin";
    return nullptr;
}

// Names a zone in TZ for the benchmark's life when given one.
class ZoneSetting {
public:
    explicit ZoneSetting(const char* zone) {
        if (zone == nullptr) return;
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
        m_changed = true;
    }
    ~ZoneSetting() {
        if (!m_changed) return;
        if (m_old) ::setenv("TZ", m_old->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    ZoneSetting(const ZoneSetting&) = delete;
    ZoneSetting& operator=(const ZoneSetting&) = delete;

private:
    std::optional<std::string> m_old;
    bool m_changed = false;
};

struct SearchReport {
    std::mutex lock;
    std::condition_variable done;
    bool reported = false;
    int32_t count = 0;
    int32_t lastSize = 0;

    static void Callback(const RecordFileInfo* files, int32_t count, void* user) {
        auto* report = static_cast<SearchReport*>(user);
        std::lock_guard<std::mutex> guard(report->lock);
        report->count = count;
        report->lastSize = files != nullptr && count > 0 ? files[count - 1].fileSizeKB : 0;
        report->reported = true;
        report->done.notify_all();
    }
};

void ScriptSearch() {
    const std::vector<NetFileRecord>& files = DeviceFiles();
    NetScript script{};
    script.ordinal = kFindFileOrdinal;
    script.command = NETCTL_ANY_COMMAND;
    script.times = 1;
    script.result = 1;
    script.out = files.data();
    script.outSize = static_cast<uint32_t>(files.size() * sizeof(NetFileRecord));
    script.hasOutCount = 1;
    script.outCount = kFiles;
    NETCTL_Script(&script);
}

void BM_RecordSearch(benchmark::State& state) {
    const ZoneSetting zone(ZoneOfArgument(state.range(0)));
    NETCTL_Reset();
    Pexa_InitSDK(42);
    RecordQuery query{};
    query.loginHandle = 1;
    query.channel = 1;
    query.startTime = 1709251200;  // 2024-03-01
    query.endTime = query.startTime + 70 * 86400;
    query.maxCount = kFiles;
    SearchReport report;
    for (auto _ : state) {
        ScriptSearch();
        report.reported = false;
        // The previous search's thread ends just after its report: a new
        // search is refused (-1) until then.
        while (Pexa_QueryRecrodFile(&query, &SearchReport::Callback, &report) == -1) std::this_thread::yield();
        std::unique_lock<std::mutex> lock(report.lock);
        report.done.wait(lock, [&] { return report.reported; });
    }
    if (report.count != kFiles || report.lastSize != DeviceFiles().back().fileSizeKB)
        state.SkipWithError("the search did not report the 10,000 files");
    Pexa_UnInitSDK();
    NETCTL_Reset();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFiles);
    state.counters["ns_per_file"] = benchmark::Counter(kFiles * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}

void BM_TimeConversions(benchmark::State& state) {
    const ZoneSetting zone(ZoneOfArgument(state.range(0)));
    const std::vector<NetFileRecord>& files = DeviceFiles();
    uint64_t sum = 0;
    for (auto _ : state) {
        if (state.range(1) == 0) {
            const FileTimeConverter times;
            for (const NetFileRecord& r : files)
                sum += times.FromNetFileTime(r.startTime) + times.FromNetFileTime(r.endTime);
        } else {
            for (const NetFileRecord& r : files) sum += FromNetFileTime(r.startTime) + FromNetFileTime(r.endTime);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFiles);
    state.counters["ns_per_file"] = benchmark::Counter(kFiles * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}

void BM_CopySearchBytes(benchmark::State& state) {
    const std::vector<NetFileRecord>& files = DeviceFiles();
    std::vector<NetFileRecord> records(kFiles);
    std::vector<RecordFileInfo> results(kFiles);
    for (auto _ : state) {
        std::memcpy(records.data(), files.data(), files.size() * sizeof(NetFileRecord));
        std::memset(results.data(), 0, results.size() * sizeof(RecordFileInfo));
        for (size_t i = 0; i < results.size(); ++i)
            std::memcpy(results[i].fileName, records[i].fileName, sizeof records[i].fileName);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFiles);
    state.counters["ns_per_file"] = benchmark::Counter(kFiles * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}

BENCHMARK(BM_RecordSearch)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
// Second argument: 0 as a search converts, 1 through FromNetFileTime.
BENCHMARK(BM_TimeConversions)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySearchBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
