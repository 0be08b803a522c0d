// bench_standard_download: one recording of a standard recorder downloaded
// into an AVI file through the adapter's exports and the network library for
// standard devices (bin/standard/libNetSDK.so, loaded ahead of the adapter):
// record search, Pexa_DownLoadByRecordFile (Rate-Control: no), until the
// position reaches the total. Prints one line:
//   bytes=<stream bytes> file_bytes=<n> seconds=<wall> cpu_seconds=<x> mb_per_cpu_second=<x>
// The password comes from $PEXA_PASSWORD; run it where SDK/LUMAR holds the
// stream parser module (the build's bin directory).
//
//   bench_standard_download <ONVIF port> <user> <channel> <from> <to> <file.avi>
// <from> and <to>: seconds since 1970, as the adapter's record search takes them.
#include <pexa_adapter.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Search {
    std::mutex lock;  // the adapter's search thread reports
    std::condition_variable done;
    std::vector<RecordFileInfo> files;
    bool reported = false;
};

void PEXA_CALL OnRecords(const RecordFileInfo* files, int32_t count, void* user) {
    auto* search = static_cast<Search*>(user);
    std::lock_guard<std::mutex> guard(search->lock);
    if (files != nullptr && count > 0) search->files.assign(files, files + count);
    search->reported = true;
    search->done.notify_all();
}

struct Progress {
    std::mutex lock;  // the library's delivering thread reports
    std::condition_variable moved;
    uint32_t total = 0;
    int32_t position = 0;
    bool ended = false;
};

void PEXA_CALL OnProgress(int32_t, uint32_t total, int32_t position, void* user) {
    auto* progress = static_cast<Progress*>(user);
    std::lock_guard<std::mutex> guard(progress->lock);
    progress->total = total;
    progress->position = position;
    progress->ended = position < 0 || static_cast<uint32_t>(position) >= total;
    progress->moved.notify_all();
}

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s <ONVIF port> <user> <channel> <from> <to> <file.avi>\n", argv[0]);
        return 2;
    }
    const char* password = std::getenv("PEXA_PASSWORD");
    if (!Pexa_InitSDK(1)) return 1;
    LoginInfo info{};
    const int32_t login = Pexa_LoginDevice("127.0.0.1", std::atoi(argv[1]), argv[2], password ? password : "", &info, 0);
    if (login <= 0) {
        std::fprintf(stderr, "log-in failed: %d\n", login);
        return 1;
    }
    Search search;
    RecordQuery query{};
    query.loginHandle = login;
    query.channel = std::atoi(argv[3]);
    query.startTime = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    query.endTime = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));
    query.maxCount = 1;
    if (Pexa_QueryRecrodFile(&query, &OnRecords, &search) != 0) return 1;
    {
        std::unique_lock<std::mutex> lock(search.lock);
        search.done.wait_for(lock, std::chrono::seconds(30), [&] { return search.reported; });
        if (search.files.empty()) {
            std::fprintf(stderr, "no recording found\n");
            return 1;
        }
    }
    Progress progress;
    const double cpuBefore = CpuSeconds();
    const auto begin = Clock::now();
    const int32_t stream = Pexa_DownLoadByRecordFile(login, 0, &search.files[0], argv[6], &OnProgress, &progress);
    if (stream <= 0) {
        std::fprintf(stderr, "the download did not start: %d\n", stream);
        return 1;
    }
    bool ended;
    {
        std::unique_lock<std::mutex> lock(progress.lock);
        ended = progress.moved.wait_for(lock, std::chrono::minutes(30), [&] { return progress.ended; });
    }
    Pexa_StopDownLoad(stream, 0, 0);
    const double cpu = CpuSeconds() - cpuBefore;
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    Pexa_Logout(login);
    Pexa_UnInitSDK();
    struct stat file {};
    ::stat(argv[6], &file);
    const double megabytes = static_cast<double>(progress.total) / 1e6;
    std::printf("bytes=%u file_bytes=%lld seconds=%.2f cpu_seconds=%.3f mb_per_cpu_second=%.1f\n", progress.total,
                static_cast<long long>(file.st_size), seconds, cpu, cpu > 0 ? megabytes / cpu : 0.0);
    return ended && progress.position >= 0 ? 0 : 1;
}
