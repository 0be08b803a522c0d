// Many live streams through the exports: 64, 128 or 256 live streams (the
// argument) of a 4 Mbit/s recording with audio, started with
// Pexa_StartRealPlay on scripted stream handles, fed in real time for ten
// seconds from the network library's eight lanes (one chunk per stream every
// 40 ms) to client data callbacks that touch nothing. Reported: CPU seconds
// of the whole process per stream-second, the resident memory the streams
// added (at the end of the feeding, against just before the first start) per
// stream, and the peak resident memory (ru_maxrss).
//
// BM_LiveStreamsLibraryOnly delivers the same chunks to callbacks registered
// with the network library directly, without the adapter: the cost of the
// feeding and of the library's lanes. Run each case in its own process
// (--benchmark_filter) so that each peak memory is its own.
#include "SyntheticRecording.h"

#include <NetSDK.h>
#include <NetSDKControl.h>
#include <pexa_adapter.h>

#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kFirstHandle = 100;
constexpr int32_t kWarmUpHandle = 10;
constexpr uint32_t kRecordingSeconds = 20;
constexpr auto kTick = std::chrono::milliseconds(40);
constexpr int kTicks = 250;  // ten seconds
constexpr int32_t kLogin = 1;

const bench::Recording& TheRecording() {
    static const bench::Recording recording = [] {
        bench::RecordingShape shape;
        shape.videoBitsPerSecond = 4'000'000;
        return bench::MakeRecording(shape, kRecordingSeconds);
    }();
    return recording;
}

struct Received {
    std::atomic<uint64_t> calls{0};
};

void OnClientData(int32_t, int32_t, const uint8_t*, uint32_t, void* user) {
    static_cast<Received*>(user)->calls.fetch_add(1, std::memory_order_relaxed);
}

int32_t OnLibraryData(int32_t, int32_t, const uint8_t*, uint32_t, void* user) {
    static_cast<Received*>(user)->calls.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

void IgnoreQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

double CpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Resident memory now (/proc/self/statm), in MiB.
double ResidentMiB() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    long pages = 0, resident = 0;
    const bool read = std::fscanf(statm, "%ld %ld", &pages, &resident) == 2;
    std::fclose(statm);
    return read ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0)
                : 0;
}

double PeakResidentMiB() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Feeds every stream in real time for kTicks ticks: at tick k each stream
// has been sent k ticks' worth of the recording (which repeats seamlessly).
void FeedInRealTime(const std::vector<int32_t>& handles) {
    const bench::Recording& recording = TheRecording();
    const size_t size = recording.bytes.size();
    const double bytesPerTick = static_cast<double>(size) / (kRecordingSeconds * 25.0);
    std::vector<size_t> at(handles.size(), 0);
    uint64_t sent = 0;
    auto next = std::chrono::steady_clock::now();
    for (int tick = 1; tick <= kTicks; ++tick) {
        const auto due = static_cast<uint64_t>(bytesPerTick * tick);
        const size_t length = static_cast<size_t>(due - sent);
        sent = due;
        for (size_t s = 0; s < handles.size(); ++s) {
            size_t left = length;
            while (left > 0) {
                const size_t piece = std::min(left, size - at[s]);
                NETCTL_DeliverStreamData(static_cast<int32_t>(s % NETCTL_LANES), handles[s], NETSDK_DATA_STREAM,
                                         recording.bytes.data() + at[s], static_cast<uint32_t>(piece));
                at[s] = (at[s] + piece) % size;
                left -= piece;
            }
        }
        next += kTick;
        std::this_thread::sleep_until(next);
    }
    NETCTL_WaitIdle(-1);
}

// Before the resident memory is read as the base: one stream on each lane,
// fed a tick's worth and stopped, so that what the first streams bring
// (the lanes' threads and their heaps, the parser module loaded) is not
// counted as the streams' own.
void WarmUp(bool throughAdapter) {
    const bench::Recording& recording = TheRecording();
    const auto length = static_cast<uint32_t>(recording.bytes.size() / (kRecordingSeconds * 25));
    std::vector<Received> received(NETCTL_LANES);
    for (int lane = 0; lane < NETCTL_LANES; ++lane) {
        const int32_t handle = kWarmUpHandle + lane;
        NETCTL_ScriptResult(15, handle, 1);
        if (throughAdapter) {
            Pexa_StartRealPlay(kLogin, lane, 0, 0, &OnClientData, &received[static_cast<size_t>(lane)]);
        } else {
            LiveClientInfo live{};
            live.channel = lane;
            NETSDK_StartLive(kLogin, &live);
            NETSDK_SetLiveDataCallback(handle, &OnLibraryData, &received[static_cast<size_t>(lane)]);
        }
        NETCTL_DeliverStreamData(lane, handle, NETSDK_DATA_STREAM, recording.bytes.data(), length);
    }
    NETCTL_WaitIdle(-1);
    for (int lane = 0; lane < NETCTL_LANES; ++lane) {
        if (throughAdapter) Pexa_StopRealPlay(kWarmUpHandle + lane, 0, 0);
        else NETSDK_StopLive(kWarmUpHandle + lane, 0);
    }
}

// `callsPerUnit` and `unit`: what the callbacks' calls count (frames with
// the adapter, two calls each; chunks without it).
struct Measures {
    double cpu = 0;            // seconds of the process while feeding
    double seconds = 0;        // wall seconds of the feeding
    double residentAdded = 0;  // MiB
};

// Feeds the streams and measures it; `residentBefore` was read before the
// first stream started.
Measures MeasureFeeding(const std::vector<int32_t>& handles, double residentBefore) {
    Measures m;
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    FeedInRealTime(handles);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.cpu = CpuSeconds() - cpu0;
    m.residentAdded = ResidentMiB() - residentBefore;
    return m;
}

void Report(benchmark::State& state, const Measures& m, const std::vector<Received>& received,
            uint64_t callsPerUnit, const char* unit) {
    uint64_t calls = 0;
    for (const Received& r : received) calls += r.calls.load();
    const auto streams = static_cast<double>(received.size());
    const double cpu = m.cpu, seconds = m.seconds;
    const double streamSeconds = streams * seconds;
    state.counters["cpu_s"] = cpu;
    state.counters["stream_s"] = streamSeconds;
    state.counters["cpu_ms_per_stream_s"] = cpu * 1000.0 / streamSeconds;
    state.counters["maxrss_MiB"] = PeakResidentMiB();
    state.counters["streams"] = streams;
    state.counters["resident_added_MiB"] = m.residentAdded;
    state.counters["resident_KiB_per_stream"] = m.residentAdded * 1024.0 / streams;
    state.counters["calls_per_s"] = static_cast<double>(calls) / seconds;
    state.counters[unit] = static_cast<double>(calls / callsPerUnit) / seconds;
    state.counters["Mbit_per_s"] = static_cast<double>(TheRecording().bytes.size()) * 8.0 * streams /
                                   kRecordingSeconds / 1e6;
}

void BM_LiveStreamsThroughAdapter(benchmark::State& state) {
    TheRecording();
    qInstallMessageHandler(&IgnoreQtMessages);
    for (auto _ : state) {
        NETCTL_Reset();
        if (!Pexa_InitSDK(42)) {
            state.SkipWithError("Pexa_InitSDK failed");
            return;
        }
        const int streams = static_cast<int>(state.range(0));
        std::vector<Received> received(static_cast<size_t>(streams));
        std::vector<int32_t> handles;
        WarmUp(true);
        const double residentBefore = ResidentMiB();
        for (int s = 0; s < streams; ++s) {
            NETCTL_ScriptResult(15, kFirstHandle + s, 1);
            handles.push_back(Pexa_StartRealPlay(kLogin, s, 0, 0, &OnClientData, &received[static_cast<size_t>(s)]));
            if (handles.back() != kFirstHandle + s) {
                state.SkipWithError("Pexa_StartRealPlay did not return the scripted handle");
                return;
            }
        }
        const Measures m = MeasureFeeding(handles, residentBefore);
        for (int32_t handle : handles) Pexa_StopRealPlay(handle, 0, 0);
        Pexa_UnInitSDK();
        NETCTL_Reset();
        state.SetIterationTime(m.seconds);
        Report(state, m, received, 2, "frames_per_s");
    }
}

void BM_LiveStreamsLibraryOnly(benchmark::State& state) {
    TheRecording();
    for (auto _ : state) {
        NETCTL_Reset();
        NETSDK_Init(nullptr, nullptr);
        const int streams = static_cast<int>(state.range(0));
        std::vector<Received> received(static_cast<size_t>(streams));
        std::vector<int32_t> handles;
        WarmUp(false);
        const double residentBefore = ResidentMiB();
        for (int s = 0; s < streams; ++s) {
            NETCTL_ScriptResult(15, kFirstHandle + s, 1);
            LiveClientInfo live{};
            live.channel = s;
            const int32_t handle = NETSDK_StartLive(kLogin, &live);
            NETSDK_SetLiveDataCallback(handle, &OnLibraryData, &received[static_cast<size_t>(s)]);
            handles.push_back(handle);
        }
        const Measures m = MeasureFeeding(handles, residentBefore);
        for (int32_t handle : handles) NETSDK_StopLive(handle, 0);
        NETSDK_Cleanup();
        NETCTL_Reset();
        state.SetIterationTime(m.seconds);
        Report(state, m, received, 1, "chunks_per_s");
    }
}

BENCHMARK(BM_LiveStreamsThroughAdapter)->Arg(64)->Arg(128)->Arg(256)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_LiveStreamsLibraryOnly)->Arg(64)->Arg(128)->Arg(256)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
