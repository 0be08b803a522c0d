// bench_standard_live: N live streams at once from a standard camera through
// the network library for standard devices (bin/standard/libNetSDK.so), for
// a number of seconds. Prints one line:
//   streams=<n> seconds=<s> cpu_ms_per_stream_second=<x> first_frame_ms_median=<x>
//   first_frame_ms_max=<x> rss_kib_per_stream=<n> frames_per_second=<x>
// The streams start one after another (each start sets its RTSP session up);
// CPU, frames and memory count from when all run, for the given seconds.
// The password comes from $PEXA_PASSWORD.
//
//   bench_standard_live <ONVIF port> <user> <streams> <seconds>
#include <NetSDK.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// OnData updates the atomics while main reads them. firstFrameUs stays -1 until data arrives;
// started is plain because main sets it before the stream exists.
struct Stream {
    Clock::time_point started;
    std::atomic<int64_t> firstFrameUs{-1};
    std::atomic<uint64_t> frames{0};
};

int32_t NETSDK_CALL OnData(int32_t, int32_t, const uint8_t*, uint32_t, void* user) {
    auto* stream = static_cast<Stream*>(user);
    // The post-increment yields the old count, so only the first call stores a delay.
    if (stream->frames++ == 0)
        stream->firstFrameUs =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - stream->started).count();
    return 0;
}

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long ResidentKiB() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    // statm counts pages, and its second field is the resident set: with 4096-byte pages, 2560
    // pages give 2560 * 4 = 10240 KiB.
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <ONVIF port> <user> <streams> <seconds>\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
    const int count = std::atoi(argv[3]);
    const int seconds = std::atoi(argv[4]);
    const char* password = std::getenv("PEXA_PASSWORD");
    if (NETSDK_Init(nullptr, nullptr) == 0) return 1;
    NETSDK_SetConnectTime(5000, 1);
    NetDeviceInfo info{};
    int32_t error = 0;
    const int32_t login = NETSDK_Login("127.0.0.1", port, argv[2], password ? password : "", &info, 0, &error);
    if (login <= 0) {
        std::fprintf(stderr, "log-in failed: %d\n", error);
        return 1;
    }
    // Sized once, before any start: the callbacks hold pointers to the elements, so the vector
    // must not reallocate while streams run.
    std::vector<Stream> streams(static_cast<size_t>(count));
    std::vector<int32_t> handles;
    const long rssBefore = ResidentKiB();
    for (int i = 0; i < count; ++i) {
        LiveClientInfo request{};
        // Streams share the channels in turn: with 4 channels, stream 5 asks for channel 1. The
        // max keeps the modulo from dividing by zero when no channels are reported.
        request.channel = i % std::max(1, info.channelCount);
        // Taken before the start call, so the first-frame time includes the session set-up.
        streams[static_cast<size_t>(i)].started = Clock::now();
        const int32_t handle = NETSDK_StartLive(login, &request);
        if (handle <= 0) {
            std::fprintf(stderr, "stream %d did not start\n", i);
            return 1;
        }
        NETSDK_SetLiveDataCallback(handle, &OnData, &streams[static_cast<size_t>(i)]);
        handles.push_back(handle);
    }
    // Early streams already deliver while later ones start; subtracting these frames limits the
    // rate to the measured span.
    uint64_t framesBefore = 0;
    for (const Stream& stream : streams) framesBefore += stream.frames;
    const double cpuBefore = CpuSeconds();
    const auto begin = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));  // the measured span itself
    const double cpu = CpuSeconds() - cpuBefore;
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    // Read while the streams are still open, so that their buffers count.
    const long rssAfter = ResidentKiB();
    uint64_t framesAfter = 0;
    std::vector<double> firsts;
    for (const Stream& stream : streams) {
        framesAfter += stream.frames;
        // A stream that never delivered stays out of the median and maximum, but makes the exit
        // code 1 below.
        if (stream.firstFrameUs >= 0) firsts.push_back(static_cast<double>(stream.firstFrameUs) / 1000.0);
    }
    for (int32_t handle : handles) NETSDK_StopLive(handle, 0);
    NETSDK_Logout(login);
    NETSDK_Cleanup();
    std::sort(firsts.begin(), firsts.end());
    // For an even count this is the upper middle value: of 4 sorted times, index 2, the third. -1
    // means that no stream delivered.
    const double median = firsts.empty() ? -1 : firsts[firsts.size() / 2];
    const double worst = firsts.empty() ? -1 : firsts.back();
    // CPU time is divided by stream-seconds: 0.8 s over 10 s with 16 streams gives 800 / 160 = 5
    // ms. The frame rate is the sum over the streams.
    std::printf("streams=%d seconds=%.2f cpu_ms_per_stream_second=%.3f first_frame_ms_median=%.1f "
                "first_frame_ms_max=%.1f rss_kib_per_stream=%ld frames_per_second=%.1f\n",
                count, elapsed, 1000.0 * cpu / (elapsed * count), median, worst, (rssAfter - rssBefore) / count,
                static_cast<double>(framesAfter - framesBefore) / elapsed);
    return firsts.size() == streams.size() ? 0 : 1;
}
