// bench_downloads: N downloads at once through the exports, or N plain copies
// at once, and the CPU and wall seconds they take together.
//
//   bench_downloads download <device file> <out dir> <count> <avi|stream>
//   bench_downloads copy <source file> <out dir> <count>
//
// download: loads the device file (one device, 127.0.0.1:8000, user "bench",
// no password, one recording on channel 0), finds the recording with
// Pexa_QueryRecrodFile and starts <count> downloads of it with
// Pexa_DownLoadByRecordFile, each into its own file <out dir>/d<i>.<ext>
// (the extension picks the AVI or the plain writer). The network library
// delivers each download on a thread of its own, as fast as it can, in
// 64 KiB chunks. Timed: from the first start to the last download's final
// position (position = total).
//
// copy: <count> threads, each copying the source file into its own file in
// <out dir> with read and write of 1 MiB, as dd bs=1M does.
//
// Prints one line: count=<n> bytes=<bytes moved, all together>
// cpu=<s> wall=<s> (CPU of the whole process, user + system, over the timed
// span), and for downloads starting=<s>: the wall time the start calls took.
//
// With PEXA_BENCH_PERF_CONTROL=<control fifo>,<ack fifo> (perf record
// --control=fifo:<control>,<ack> -D -1) the profile covers only the timed
// span: "enable" is sent as it starts and "disable" as it ends.
#include <NetSDK.h>
#include <NetSDKControl.h>
#include <pexa_adapter.h>

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kChunk = 64 * 1024;
constexpr size_t kCopyBlock = 1024 * 1024;
constexpr auto kPatience = std::chrono::minutes(10);

double CpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double FileBytes(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : 0.0;
}

// Switches a waiting perf record on and off around the timed span.
class ProfileSpan {
public:
    ProfileSpan() {
        const char* fifos = std::getenv("PEXA_BENCH_PERF_CONTROL");
        const char* comma = fifos != nullptr ? std::strchr(fifos, ',') : nullptr;
        if (comma == nullptr) return;
        m_control = ::open(std::string(fifos, comma).c_str(), O_WRONLY);
        m_ack = ::open(comma + 1, O_RDONLY);
        Send("enable\n");
    }
    ~ProfileSpan() { End(); }
    ProfileSpan(const ProfileSpan&) = delete;
    ProfileSpan& operator=(const ProfileSpan&) = delete;

    void End() {
        Send("disable\n");
        if (m_control >= 0) ::close(m_control);
        if (m_ack >= 0) ::close(m_ack);
        m_control = m_ack = -1;
    }

private:
    void Send(const char* command) {
        if (m_control < 0 || m_ack < 0) return;
        if (::write(m_control, command, std::strlen(command)) < 0) return;
        char ack[8];
        if (::read(m_ack, ack, sizeof ack) < 0) return;
    }

    int m_control = -1;
    int m_ack = -1;
};

void IgnoreQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// What the callbacks report, waited on by the main thread.
struct Progress {
    std::mutex lock;
    std::condition_variable changed;
    int finished = 0;
    bool failed = false;
};

struct Download {
    Progress* progress = nullptr;
    bool finished = false;
    uint32_t total = 0;

    // Called for every frame on the download's own thread: takes the shared
    // lock only for an error or the final position, so that the client
    // adds no contention of its own.
    static void OnPos(int32_t, uint32_t total, int32_t position, void* user) {
        auto* self = static_cast<Download*>(user);
        const bool final = position >= 0 && total != 0 && static_cast<uint32_t>(position) == total;
        if (position >= 0 && !final) return;
        std::lock_guard<std::mutex> guard(self->progress->lock);
        if (position < 0) self->progress->failed = true;
        if (self->finished || !final) return;
        self->finished = true;
        self->total = total;
        ++self->progress->finished;
        self->progress->changed.notify_all();
    }
};

struct Found {
    std::mutex lock;
    std::condition_variable done;
    bool reported = false;
    std::vector<RecordFileInfo> files;

    static void Callback(const RecordFileInfo* files, int32_t count, void* user) {
        auto* self = static_cast<Found*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        for (int32_t i = 0; files != nullptr && i < count; ++i) self->files.push_back(files[i]);
        self->reported = true;
        self->done.notify_all();
    }
};

bool FindRecording(int32_t login, RecordFileInfo& recording) {
    RecordQuery query{};
    query.loginHandle = login;
    query.startTime = 0;
    query.endTime = 0xFFFFFF00u;
    query.maxCount = 4;
    Found found;
    if (Pexa_QueryRecrodFile(&query, &Found::Callback, &found) != 0) return false;
    std::unique_lock<std::mutex> lock(found.lock);
    if (!found.done.wait_for(lock, std::chrono::seconds(30), [&] { return found.reported; })) return false;
    if (found.files.size() != 1) return false;
    recording = found.files[0];
    return true;
}

int Fail(const char* what) {
    std::fprintf(stderr, "bench_downloads: %s\n", what);
    return 1;
}

int RunDownloads(const char* deviceFile, const std::string& outDir, int count, const std::string& extension) {
    qInstallMessageHandler(&IgnoreQtMessages);
    if (NETCTL_LoadDeviceFile(deviceFile) != 1) return Fail("the device file was refused");
    NetDeliverySettings fast{};
    fast.pace = 0;
    fast.deliveryRate = 0;
    fast.chunkMin = kChunk;
    fast.chunkMax = kChunk;
    if (NETCTL_SetDelivery(&fast) != 1) return Fail("the delivery settings were refused");
    if (!Pexa_InitSDK(42)) return Fail("Pexa_InitSDK failed");
    LoginInfo info{};
    const int32_t login = Pexa_LoginDevice("127.0.0.1", 8000, "bench", "", &info, 0);
    if (login <= 0) return Fail("the log-in failed");
    RecordFileInfo recording{};
    if (!FindRecording(login, recording)) return Fail("the recording was not found");

    Progress progress;
    std::vector<Download> downloads(static_cast<size_t>(count));
    std::vector<std::string> files;
    std::vector<int32_t> streams;
    for (int i = 0; i < count; ++i) {
        downloads[static_cast<size_t>(i)].progress = &progress;
        files.push_back(outDir + "/d" + std::to_string(i) + "." + extension);
    }
    ProfileSpan profile;
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const int32_t stream = Pexa_DownLoadByRecordFile(login, 0, &recording, files[static_cast<size_t>(i)].c_str(),
                                                         &Download::OnPos, &downloads[static_cast<size_t>(i)]);
        if (stream <= 0) return Fail("a download did not start");
        streams.push_back(stream);
    }
    const double starting = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    bool allFinished = false;
    {
        std::unique_lock<std::mutex> lock(progress.lock);
        allFinished = progress.changed.wait_for(lock, kPatience, [&] { return progress.finished == count; });
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    profile.End();
    for (int32_t stream : streams) Pexa_StopDownLoad(stream, 0, 0);
    Pexa_Logout(login);
    Pexa_UnInitSDK();
    if (!allFinished) return Fail("not every download reached its end");
    if (progress.failed) return Fail("a download reported an error");
    double bytes = 0;
    for (const Download& d : downloads) bytes += d.total;
    double written = 0;
    for (const std::string& f : files) written += FileBytes(f);
    std::printf("count=%d bytes=%.0f written=%.0f cpu=%.6f wall=%.6f starting=%.6f\n", count, bytes, written, cpu,
                wall, starting);
    return 0;
}

// One copy as dd bs=1M makes it; false on any error.
bool CopyFile(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    std::unique_ptr<char[]> block(new char[kCopyBlock]);
    while (ok) {
        const ssize_t got = ::read(in, block.get(), kCopyBlock);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = ::write(out, block.get(), static_cast<size_t>(got)) == got;
    }
    if (in >= 0) ::close(in);
    if (out >= 0) ok = ::close(out) == 0 && ok;
    return ok;
}

int RunCopies(const std::string& source, const std::string& outDir, int count) {
    const double size = FileBytes(source);
    if (size <= 0) return Fail("the source file is missing or empty");
    std::vector<std::thread> copies;
    std::vector<char> ok(static_cast<size_t>(count), 0);
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        copies.emplace_back([&, i] {
            ok[static_cast<size_t>(i)] = CopyFile(source, outDir + "/c" + std::to_string(i) + ".bin") ? 1 : 0;
        });
    for (std::thread& t : copies) t.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0;
    for (char c : ok)
        if (!c) return Fail("a copy failed");
    std::printf("count=%d bytes=%.0f written=%.0f cpu=%.6f wall=%.6f\n", count, size * count, size * count, cpu,
                wall);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int count = argc > 4 ? std::atoi(argv[4]) : 0;
    if (mode == "download" && argc == 6 && count > 0)
        return RunDownloads(argv[2], argv[3], count, std::strcmp(argv[5], "avi") == 0 ? "avi" : "stream");
    if (mode == "copy" && argc == 5 && count > 0) return RunCopies(argv[2], argv[3], count);
    std::fprintf(stderr,
                 "usage: %s download <device file> <out dir> <count> <avi|stream>\n"
                 "       %s copy <source file> <out dir> <count>\n",
                 argv[0], argv[0]);
    return 2;
}
