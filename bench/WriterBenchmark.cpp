// Downloads into files in the page cache: a 2 Mbit/s recording with audio fed
// in 64 KiB chunks to a download session with the plain writer and with the
// AVI writer, against fwrite of the same bytes into a file in the same
// directory. Each run opens, fills and closes its file; rates are bytes of
// the recording per second. The goal: the AVI writer at least half as fast
// as the plain write.
//
// The AVI writer loads the parser module from SDK/LUMAR below the current
// directory: run this from the build's bin directory.
#include "ScratchDirectory.h"
#include "SyntheticRecording.h"

#include "media/CStreamSession.h"

#include <NetSDK.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

constexpr uint32_t kRecordingSeconds = 128;  // about 33 MB
constexpr size_t kChunk = 64 * 1024;
constexpr int32_t kStream = 7;

const bench::Recording& TheRecording() {
    static const bench::Recording recording = bench::MakeRecording(bench::RecordingShape{}, kRecordingSeconds);
    return recording;
}

void IgnorePosition(int32_t, uint32_t, int32_t, void*) {}

double FileBytes(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0.0;
}

void SetCounters(benchmark::State& state, const std::string& path) {
    const bench::Recording& recording = TheRecording();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(recording.bytes.size()));
    state.counters["file_bytes"] = FileBytes(path);
    state.counters["recording_bytes"] = static_cast<double>(recording.bytes.size());
}

void BM_Fwrite(benchmark::State& state) {
    const bench::Recording& recording = TheRecording();
    const std::string path = bench::ScratchPath("fwrite.bin");
    const uint8_t* bytes = recording.bytes.data();
    const size_t size = recording.bytes.size();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) {
            state.SkipWithError("cannot create the file");
            return;
        }
        for (size_t at = 0; at < size; at += kChunk) std::fwrite(bytes + at, 1, std::min(kChunk, size - at), file);
        std::fclose(file);
    }
    SetCounters(state, path);
}

// One download session from attach to destruction, as a download runs.
void Download(benchmark::State& state, const char* name) {
    const bench::Recording& recording = TheRecording();
    const std::string path = bench::ScratchPath(name);
    const uint8_t* bytes = recording.bytes.data();
    const size_t size = recording.bytes.size();
    for (auto _ : state) {
        auto session = std::make_shared<CStreamSession>(kStream);
        session->SetCallbacks(nullptr, &IgnorePosition, nullptr);
        session->SetTotal(kStream, static_cast<uint32_t>(size), 0);
        if (session->AttachWriter(path.c_str()) != 0) {
            state.SkipWithError("the writer did not open (run from the bin directory)");
            return;
        }
        for (size_t at = 0; at < size; at += kChunk)
            session->InputData(kStream, NETSDK_DATA_STREAM, bytes + at, static_cast<uint32_t>(std::min(kChunk, size - at)));
        session->DetachWriter();
    }
    SetCounters(state, path);
}

void BM_PlainDownload(benchmark::State& state) { Download(state, "download.bin"); }
void BM_AviDownload(benchmark::State& state) { Download(state, "download.avi"); }

BENCHMARK(BM_Fwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDownload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AviDownload)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
