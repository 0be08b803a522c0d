// A download into a named pipe whose reader stays but reads nothing: the
// delivery's write into the full pipe waits for the reader at most
// CFileNoConvert::kStalledOutputMs, so a stop, and the shutdown, return
// (and say that frames were lost).
#include "StreamRecorder.h"

#include "writers/CFileNoConvert.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace testsupport;

namespace {

class SessionPipe : public NetLibTest {
protected:
    std::string Path(const char* name) { return m_dir.filePath(name).toStdString(); }
    QTemporaryDir m_dir;
};

// Runs `stop` on a thread of its own and waits for it at most 60 s; a stop
// that waits longer is released by reading the pipe dry until it returns.
bool ReturnsWithin60Seconds(int reader, const std::function<void()>& stop) {
    std::mutex lock;  // guards `done` for the wait below
    std::condition_variable finished;
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        stop();
        std::lock_guard<std::mutex> guard(lock);
        done.store(true);
        finished.notify_all();
    });
    bool returned = false;
    {
        std::unique_lock<std::mutex> guard(lock);
        returned = finished.wait_for(guard, std::chrono::seconds(60), [&] { return done.load(); });
    }
    char block[65536];
    while (!done.load()) {
        pollfd in{reader, POLLIN, 0};
        if (::poll(&in, 1, 100) > 0 && ::read(reader, block, sizeof block) < 0) break;
    }
    stopper.join();
    return returned;
}

TEST_F(SessionPipe, AStopReturnsWhileTheReaderReadsNothing) {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    for (const bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown ? "Pexa_UnInitSDK" : "Pexa_StopDownLoad");
        const std::string path = Path(shutdown ? "shutdown.bin" : "stop.bin");
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        StreamRecorder recorder;
        NETCTL_ScriptResult(25, 62, 1);
        RecordFileInfo info{};
        info.fileSizeKB = 10000;
        ASSERT_EQ(Pexa_DownLoadByRecordFile(5, 0, &info, path.c_str(), &StreamRecorder::OnPos, &recorder), 62);
        // One frame larger than the pipe holds: the delivery writes until the
        // pipe is full and then waits for the reader.
        Deliver(62, StreamBuilder().I(200000).Bytes());
        EXPECT_TRUE(WaitUntil([&] {
            int held = 0;
            return ::ioctl(reader, FIONREAD, &held) == 0 && held >= 65536;
        })) << "the pipe fills";
        EXPECT_TRUE(ReturnsWithin60Seconds(reader, [&] {
            if (shutdown)
                Pexa_UnInitSDK();
            else
                Pexa_StopDownLoad(62, 0, 0);
        }));
        const auto positions = recorder.Positions();
        EXPECT_TRUE(std::any_of(positions.begin(), positions.end(), [](const PosCall& p) { return p.position == -2; }))
            << "the frame that did not get through is reported";
        ::close(reader);
        if (shutdown) {
            ASSERT_TRUE(Pexa_InitSDK(kAdapterId));
        }
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
