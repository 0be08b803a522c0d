// A-law expansion with the AVI writer's table, in nanoseconds per byte: a
// 320-byte audio frame (what the writer expands at a time), 64 KiB, and
// 64 MiB (beyond the caches). FFmpeg's pcm_alaw decoder on the same bytes is
// timed by scripts/bench.sh.
#include "AlawSamples.h"

#include "writers/AlawTable.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_AlawExpand(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t> codes = bench::AlawSamples(count);
    std::vector<int16_t> samples(count);
    for (auto _ : state) {
        alaw::Expand(codes.data(), count, samples.data());
        benchmark::DoNotOptimize(samples.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(count));
    state.counters["ns_per_byte"] = benchmark::Counter(static_cast<double>(count) * 1e-9,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

BENCHMARK(BM_AlawExpand)->Arg(320)->Arg(64 * 1024)->Arg(64 * 1024 * 1024);

}  // namespace

BENCHMARK_MAIN();
