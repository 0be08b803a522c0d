// The plain writer into a named pipe: it holds no read end of its own, so a
// reader that goes makes its writes fail (-2) instead of blocking, and a
// reader that stops reading delays a write only boundedly.
#include "PipeOutput.h"
#include "PlainWriterFrames.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace plaintest;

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
    PipeOutput pipe(dir.Path());
    CFileNoConvert writer;
    ASSERT_EQ(0, writer.Open(pipe.Path().c_str(), false));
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
    PipeOutput pipe(dir.Path());
    CFileNoConvert writer;
    ASSERT_EQ(0, writer.Open(pipe.Path().c_str(), false));
    std::vector<Answered> answers;
    ExpectWritesReturn(pipe, [&] {
        // The pipe holds 64 KiB: 200 frames overfill it and its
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
