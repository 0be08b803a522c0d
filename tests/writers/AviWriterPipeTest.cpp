// The AVI writer rewrites its headers in place, so it refuses an output that
// cannot seek, at once: a named pipe with a reader or without one (whose
// open would otherwise wait for a reader), and writes nothing into it.
#include "AviWriterFrames.h"

#include "platform/AviTestMedia.h"
#include "writers/CAVIConver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace avitest {
namespace {

// Opens `path` with the writer on a thread of its own and waits at most 60 s
// for the result; an open that waits longer is released by a reader of the
// test's and counts as a failure (-100).
int32_t OpenWithin60Seconds(CAVIConver& writer, const std::string& path)
{
    std::mutex lock;  // guards `result` for the wait below
    std::condition_variable done;
    bool finished = false;
    int32_t result = 0;
    std::thread opener([&] {
        const int32_t opened = writer.Open(path.c_str(), false);
        std::lock_guard<std::mutex> guard(lock);
        result = opened;
        finished = true;
        done.notify_all();
    });
    std::unique_lock<std::mutex> guard(lock);
    if (!done.wait_for(guard, std::chrono::seconds(60), [&] { return finished; })) {
        guard.unlock();
        const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        opener.join();
        ::close(reader);
        return -100;
    }
    guard.unlock();
    opener.join();
    return result;
}

TEST(AviWriterPipeTest, AnOutputThatCannotSeekIsRefusedAtOnce)
{
    ScratchDirectory scratch;
    for (const bool withReader : {false, true}) {
        SCOPED_TRACE(withReader ? "with a reader" : "without a reader");
        const std::string path = scratch / (withReader ? "read.avi" : "unread.avi");
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        const int reader = withReader ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        CAVIConver writer;
        const int32_t opened = OpenWithin60Seconds(writer, path);
        EXPECT_NE(opened, -100) << "the open did not wait for a reader";
        EXPECT_NE(opened, 0) << "refused";
        EXPECT_EQ(Hand(writer, VideoParserFrame(PARSER_FRAME_TYPE_I, Fixtures().FrameData(0),
                                                Fixtures().frames[0].length)),
                  -1);
        writer.Close();
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing went into the pipe";
            ::close(reader);
        }
    }
}

}  // namespace
}  // namespace avitest
