// The live data path: chunks of a 2 Mbit/s recording fed to a stream session
// (parser, header block, a client data callback that touches nothing),
// against memcpy of the same chunks. Both report bytes per second; the goal
// is at least half of memcpy's rate for chunks of 64 KiB and more.
#include "SyntheticRecording.h"

#include "media/CStreamSession.h"

#include <NetSDK.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kRecordingSeconds = 64;  // about 16 MB
constexpr int32_t kStream = 1;

const bench::Recording& TheRecording() {
    static const bench::Recording recording = bench::MakeRecording(bench::RecordingShape{}, kRecordingSeconds);
    return recording;
}

void TouchNothing(int32_t, int32_t, const uint8_t*, uint32_t, void*) {}

void SetCounters(benchmark::State& state, const bench::Recording& recording, size_t chunk) {
    const auto runs = static_cast<int64_t>(state.iterations());
    state.SetBytesProcessed(runs * static_cast<int64_t>(recording.bytes.size()));
    state.counters["chunks"] =
        benchmark::Counter(static_cast<double>(runs) * static_cast<double>(bench::ChunkCount(recording.bytes.size(), chunk)),
                           benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State& state) {
    const bench::Recording& recording = TheRecording();
    const auto chunk = static_cast<size_t>(state.range(0));
    std::unique_ptr<uint8_t[]> target(new uint8_t[chunk]);
    const uint8_t* bytes = recording.bytes.data();
    const size_t size = recording.bytes.size();
    for (auto _ : state) {
        for (size_t at = 0; at < size; at += chunk) {
            std::memcpy(target.get(), bytes + at, std::min(chunk, size - at));
            benchmark::ClobberMemory();
        }
    }
    SetCounters(state, recording, chunk);
}

void BM_Session(benchmark::State& state) {
    const bench::Recording& recording = TheRecording();
    const auto chunk = static_cast<size_t>(state.range(0));
    auto session = std::make_shared<CStreamSession>(kStream);
    session->SetCallbacks(&TouchNothing, nullptr, nullptr);
    const uint8_t* bytes = recording.bytes.data();
    const size_t size = recording.bytes.size();
    for (auto _ : state) {
        for (size_t at = 0; at < size; at += chunk)
            session->InputData(kStream, NETSDK_DATA_STREAM, bytes + at, static_cast<uint32_t>(std::min(chunk, size - at)));
    }
    SetCounters(state, recording, chunk);
    state.counters["frames"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(recording.Frames()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    // Each chunk size: memcpy, then the session, so that pairs run side by side.
    for (int64_t chunk = 1024; chunk <= 1024 * 1024; chunk *= 4) {
        benchmark::RegisterBenchmark("BM_Memcpy", &BM_Memcpy)->Arg(chunk);
        benchmark::RegisterBenchmark("BM_Session", &BM_Session)->Arg(chunk);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
