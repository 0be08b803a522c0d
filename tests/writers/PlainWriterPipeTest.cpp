// The plain writer into a named pipe: it holds no read end of its own, so a
// reader that goes makes its writes fail (-2) instead of blocking, and a
// reader that stops reading delays a write only boundedly.
#include "PlainWriterFrames.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace plaintest;

// A named pipe in the test's directory with a reader of the test's own,
// opened first so that the writer's open does not wait for one.
class PipeOutput {
public:
    explicit PipeOutput(const std::string& path) : m_path(path) {
        EXPECT_EQ(0, ::mkfifo(path.c_str(), 0600));
        m_reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(m_reader, 0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &m_previous);  // a write to a pipe without reader fails (EPIPE)
    }
    ~PipeOutput() {
        CloseReader();
        ::sigaction(SIGPIPE, &m_previous, nullptr);
    }
    void CloseReader() {
        if (m_reader >= 0) ::close(m_reader);
        m_reader = -1;
    }
    // Reads what the pipe holds now.
    void Drain(std::vector<uint8_t>& into) {
        uint8_t block[65536];
        for (ssize_t n; (n = ::read(m_reader, block, sizeof block)) > 0;) into.insert(into.end(), block, block + n);
    }
    // A reader for a writer that blocks: opens a second one and reads until
    // `done`, so that a blocked write of the writer gets through.
    void DrainUntil(const std::atomic<bool>& done) {
        const int reader = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        uint8_t block[65536];
        while (!done.load()) {
            pollfd in{reader, POLLIN, 0};
            if (::poll(&in, 1, 100) > 0 && ::read(reader, block, sizeof block) <= 0) break;
        }
        ::close(reader);
    }

private:
    std::string m_path;
    int m_reader = -1;
    struct sigaction m_previous {};
};

// Runs `writes` on a thread of its own and waits for it, at most 60 s; a
// writer that blocks for longer is unblocked by a reader of the test's and
// the test fails.
void ExpectWritesReturn(PipeOutput& pipe, const std::function<void()>& writes) {
    std::atomic<bool> done{false};
    std::mutex lock;  // guards the wait on `finished`
    std::condition_variable finished;
    std::thread writer([&] {
        writes();
        std::lock_guard<std::mutex> guard(lock);
        done.store(true);
        finished.notify_all();
    });
    bool returned = false;
    {
        std::unique_lock<std::mutex> guard(lock);
        returned = finished.wait_for(guard, std::chrono::seconds(60), [&] { return done.load(); });
    }
    EXPECT_TRUE(returned) << "a write blocked for more than 60 s";
    if (!returned) pipe.DrainUntil(done);
    writer.join();
}

// The pipe's reader goes away after the first bytes: the writer does not
// hold a read end of its own, so its writes fail (-2) instead of blocking
// once the pipe is full, and a write into the pipe never blocks for good.
TEST(PlainWriterPipeTest, APipeWhoseReaderQuitsEndsInMinusTwo) {
    TempDirectory dir;
    PipeOutput pipe(dir / "pipe.bin");
    CFileNoConvert writer;
    ASSERT_EQ(0, writer.Open((dir / "pipe.bin").c_str(), false));
    std::vector<int32_t> results;
    ExpectWritesReturn(pipe, [&] {
        ASSERT_EQ(0, TestFrame(16, 20000).WriteTo(writer)) << "into the pipe at once";
        std::vector<uint8_t> read;
        pipe.Drain(read);
        EXPECT_EQ(20016u, read.size());
        pipe.CloseReader();
        for (int i = 0; i < 200; ++i) results.push_back(TestFrame(16, 1000).WriteTo(writer));
        writer.Close();
    });
    EXPECT_NE(std::find(results.begin(), results.end(), -2), results.end()) << "the writes fail, and say so";
}

// A reader that stays but does not read: a write waits for it at most
// kStalledOutputMs, the writes after it do not wait, and once the reader
// reads again the frames kept arrive whole and in order.
TEST(PlainWriterPipeTest, AStalledPipeDelaysAWriteOnlyBoundedly) {
    TempDirectory dir;
    PipeOutput pipe(dir / "pipe.bin");
    CFileNoConvert writer;
    ASSERT_EQ(0, writer.Open((dir / "pipe.bin").c_str(), false));
    std::vector<Answered> answers;
    ExpectWritesReturn(pipe, [&] {
        // A pipe holds 64 KiB by default: 200 frames overfill it and its
        // reader reads nothing meanwhile.
        for (int i = 1; i <= 200; ++i) answers.push_back({i, WriteNumbered(writer, i)});
    });
    const auto refused = std::count_if(answers.begin(), answers.end(), [](const Answered& a) { return a.result == -2; });
    EXPECT_GT(refused, 0);
    std::vector<uint8_t> read;
    pipe.Drain(read);
    ExpectWritesReturn(pipe, [&] {
        for (int i = 201; i <= 210; ++i) {
            answers.push_back({i, WriteNumbered(writer, i)});
            pipe.Drain(read);
        }
        EXPECT_EQ(0, answers.back().result) << "taken again once the reader reads";
        EXPECT_EQ(0, writer.Close());
    });
    pipe.Drain(read);
    ExpectWholeFramesInOrder(read, answers, false);
}

}  // namespace
