// Parser throughput against plain memcpy of the same chunks: the session's
// goal is at least half of memcpy's rate for chunks of 64 KiB and more.
#include <StreamFormat.h>
#include <StreamReaderModule.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// About 2 MiB of a typical recording: per second one I frame, 24 P frames
// and 25 audio frames.
const std::vector<uint8_t>& Recording() {
    // Built on the first call and then kept, so both benchmarks and every chunk size run over the
    // same bytes, and the building stays out of the timed loops.
    static const std::vector<uint8_t> stream = [] {
        std::mt19937 random(1);
        std::vector<uint8_t> payload(60000);
        for (auto& b : payload) b = static_cast<uint8_t>(random());
        std::vector<uint8_t> out;
        for (int second = 0; second < 10; ++second) {
            streamformat::AppendIFrame(out, streamformat::VideoFacts{}, payload.data(), 60000);
            streamformat::AppendAudioFrame(out, streamformat::AudioFacts{}, payload.data(), 320);
            for (int p = 0; p < 24; ++p) {
                // Sizes climb from 5000 to 5000 + 97 * 23 = 7231 bytes, all read from the front of
                // the one 60000-byte payload.
                streamformat::AppendPFrame(out, payload.data(), 5000 + 97 * static_cast<size_t>(p));
                streamformat::AppendAudioFrame(out, streamformat::AudioFacts{}, payload.data(), 320);
            }
        }
        return out;
    }();
    return stream;
}

void BM_Memcpy(benchmark::State& state) {
    const auto& stream = Recording();
    const size_t chunk = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> target(chunk);
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += chunk) {
            std::memcpy(target.data(), stream.data() + at, std::min(chunk, stream.size() - at));
            benchmark::ClobberMemory();
        }
    }
    // Each iteration passes over the whole stream, whatever the chunk size, so the rates of both
    // benchmarks can be compared directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_Parse(benchmark::State& state) {
    const auto& stream = Recording();
    const size_t chunk = static_cast<size_t>(state.range(0));
    // Created once, outside the timed loop. The recording ends on a whole frame, so each pass
    // starts at a frame boundary.
    void* parser = STREAM_PARSER_Create(0, 1);
    uint64_t payloadBytes = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += chunk) {
            const size_t length = std::min(chunk, stream.size() - at);
            // The frames of a chunk are all taken before the next call, because InputData drops
            // those left over.
            STREAM_PARSER_InputData(parser, stream.data() + at, static_cast<uint32_t>(length));
            while (const ParserFrame* f = STREAM_PARSER_GetNextFrame(parser)) payloadBytes += f->payloadLength;
        }
    }
    // Without a use of the sum the compiler could drop the additions.
    benchmark::DoNotOptimize(payloadBytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    STREAM_PARSER_Destroy(parser);
}

BENCHMARK(BM_Memcpy)->Arg(1500)->Arg(64 * 1024)->Arg(256 * 1024);
BENCHMARK(BM_Parse)->Arg(1500)->Arg(64 * 1024)->Arg(256 * 1024);

}  // namespace

BENCHMARK_MAIN();
