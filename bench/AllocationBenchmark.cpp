// Heap allocations in the steady state of the data path and of both writers,
// counted by the replaced allocator (CountingAllocator.cpp) over the whole
// process. Each case warms up on the first kWarmUpChunks chunks, and at least
// kWarmUpSeconds, of a 2 Mbit/s recording with audio (so that every buffer
// has met the largest frame) and then counts over the next kCountedChunks
// chunks (the
// recording repeats as often as needed, seamlessly, since it ends on a frame
// boundary). Counters: allocations per 1000 chunks and per 1000 frames; the
// label lists the sizes of the first allocations counted.
//
// The AVI layer keeps the index of the RIFF part being written in memory and
// grows it by one block per 8192 chunks of a stream; the blocks are reused by
// the later parts. BM_AviWriterAllocationsLaterPart therefore warms up past
// the first part (1 GiB) before it counts.
//
// The AVI writer loads the parser module from SDK/LUMAR below the current
// directory: run this from the build's bin directory.
#include "CountingAllocator.h"
#include "ScratchDirectory.h"
#include "SyntheticRecording.h"

#include "media/CStreamSession.h"

#include <NetSDK.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kRecordingSeconds = 64;
constexpr uint64_t kWarmUpChunks = 200;
constexpr uint64_t kWarmUpSeconds = 4;
constexpr uint64_t kCountedChunks = 2000;
constexpr int32_t kStream = 9;
constexpr uint64_t kFirstRiffPartBytes = uint64_t(1) << 30;
// Time for the watchdog thread that AttachWriter starts to finish starting
// (its start-up allocates) before the count begins; it then sleeps a second
// between passes that allocate nothing.
constexpr auto kWatchdogStart = std::chrono::milliseconds(200);

const bench::Recording& TheRecording() {
    static const bench::Recording recording = bench::MakeRecording(bench::RecordingShape{}, kRecordingSeconds);
    return recording;
}

struct Frames {
    uint64_t count = 0;
};

void CountFrames(int32_t, int32_t, const uint8_t*, uint32_t, void* user) {
    ++static_cast<Frames*>(user)->count;  // two calls per frame: header, payload
}

void CountReports(int32_t, uint32_t, int32_t, void* user) { ++static_cast<Frames*>(user)->count; }

// Feeds `chunks` chunks from `at` on, wrapping at the recording's end.
void Feed(CStreamSession& session, size_t chunk, uint64_t chunks, size_t& at) {
    const bench::Recording& recording = TheRecording();
    const size_t size = recording.bytes.size();
    for (uint64_t i = 0; i < chunks; ++i) {
        const size_t length = std::min(chunk, size - at);
        session.InputData(kStream, NETSDK_DATA_STREAM, recording.bytes.data() + at, static_cast<uint32_t>(length));
        at += length;
        if (at == size) at = 0;
    }
}

uint64_t WarmUpChunks(size_t chunk) {
    const size_t bytes = TheRecording().bytes.size() * kWarmUpSeconds / kRecordingSeconds;
    return std::max<uint64_t>(kWarmUpChunks, bench::ChunkCount(bytes, chunk));
}

void Report(benchmark::State& state, const bench::AllocationCount& count, uint64_t frames) {
    state.counters["allocs_per_1000_chunks"] = static_cast<double>(count.allocations) * 1000.0 / kCountedChunks;
    state.counters["allocs_per_1000_frames"] =
        frames == 0 ? 0.0 : static_cast<double>(count.allocations) * 1000.0 / static_cast<double>(frames);
    state.counters["allocations"] = static_cast<double>(count.allocations);
    state.counters["allocated_bytes"] = static_cast<double>(count.bytes);
    state.counters["chunks"] = static_cast<double>(kCountedChunks);
    state.counters["frames"] = static_cast<double>(frames);
    state.SetLabel("sizes: " + count.SizesText());
}

// A live session: frames go to the client's data callback only.
void BM_DataPathAllocations(benchmark::State& state) {
    const auto chunk = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        Frames calls;
        auto session = std::make_shared<CStreamSession>(kStream);
        session->SetCallbacks(&CountFrames, nullptr, &calls);
        size_t at = 0;
        Feed(*session, chunk, WarmUpChunks(chunk), at);
        calls.count = 0;
        bench::StartCountingAllocations();
        Feed(*session, chunk, kCountedChunks, at);
        const bench::AllocationCount count = bench::StopCountingAllocations();
        Report(state, count, calls.count / 2);
    }
}

// A download session: frames go to the writer, positions to the client.
void DownloadAllocations(benchmark::State& state, const char* name, uint64_t warmUpBytes = 0) {
    const auto chunk = static_cast<size_t>(state.range(0));
    const std::string path = bench::ScratchPath(name);
    for (auto _ : state) {
        Frames reports;  // one position report per frame written
        auto session = std::make_shared<CStreamSession>(kStream);
        session->SetCallbacks(nullptr, &CountReports, &reports);
        session->SetTotal(kStream, 0xFFFFFFF0u, 0);
        if (session->AttachWriter(path.c_str()) != 0) {
            state.SkipWithError("the writer did not open (run from the bin directory)");
            return;
        }
        std::this_thread::sleep_for(kWatchdogStart);
        size_t at = 0;
        Feed(*session, chunk, std::max(WarmUpChunks(chunk), bench::ChunkCount(warmUpBytes, chunk)), at);
        reports.count = 0;
        bench::StartCountingAllocations();
        Feed(*session, chunk, kCountedChunks, at);
        const bench::AllocationCount count = bench::StopCountingAllocations();
        session->DetachWriter();
        Report(state, count, reports.count);
    }
}

void BM_PlainWriterAllocations(benchmark::State& state) { DownloadAllocations(state, "allocations.bin"); }
void BM_AviWriterAllocations(benchmark::State& state) { DownloadAllocations(state, "allocations.avi"); }
void BM_AviWriterAllocationsLaterPart(benchmark::State& state) {
    DownloadAllocations(state, "allocations-later.avi", kFirstRiffPartBytes + kFirstRiffPartBytes / 8);
}

BENCHMARK(BM_DataPathAllocations)->Arg(1024)->Arg(64 * 1024)->Arg(1024 * 1024)->Iterations(1);
BENCHMARK(BM_PlainWriterAllocations)->Arg(1024)->Arg(64 * 1024)->Iterations(1);
BENCHMARK(BM_AviWriterAllocations)->Arg(1024)->Arg(64 * 1024)->Iterations(1);
BENCHMARK(BM_AviWriterAllocationsLaterPart)->Arg(64 * 1024)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
