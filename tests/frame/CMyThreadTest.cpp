#include "frame/CMyThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

std::atomic<intptr_t> g_lastArgument{0};

int32_t RecordArgument(void* argument) {
    g_lastArgument = reinterpret_cast<intptr_t>(argument);
    return 0;
}

TEST(CMyThread, NullRoutineEndsAtOnce) {
    CMyThread thread;
    thread.start(QThread::InheritPriority);
    EXPECT_TRUE(thread.wait(60000));
    EXPECT_TRUE(thread.isFinished());
}

TEST(CMyThread, RestartRunsTheLatestRoutineAndArgument) {
    CMyThread thread;
    thread.SetRoutine(&RecordArgument, reinterpret_cast<void*>(intptr_t{1}));
    thread.start(QThread::InheritPriority);
    ASSERT_TRUE(thread.wait(60000));
    EXPECT_EQ(g_lastArgument.load(), 1);
    thread.SetRoutine(&RecordArgument, reinterpret_cast<void*>(intptr_t{2}));
    thread.start(QThread::InheritPriority);
    ASSERT_TRUE(thread.wait(60000));
    EXPECT_EQ(g_lastArgument.load(), 2);
}

TEST(CMyThread, CastByName) {
    CMyThread thread;
    EXPECT_EQ(thread.qt_metacast("CMyThread"), static_cast<void*>(&thread));
    EXPECT_EQ(thread.qt_metacast(nullptr), nullptr);
    EXPECT_NE(thread.qt_metacast("QThread"), nullptr);
    EXPECT_STREQ(thread.metaObject()->className(), "CMyThread");
}

// A thread whose owner lets go of it from inside its own routine is deleted
// once the routine has returned, never while it runs.
struct SelfDisposal {
    CMyThread* thread = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    bool disposed = false;
};

int32_t DisposeSelf(void* argument) {
    auto* state = static_cast<SelfDisposal*>(argument);
    CMyThread::Dispose(state->thread);
    std::lock_guard<std::mutex> guard(state->lock);
    state->disposed = true;
    state->changed.notify_all();
    return 0;
}

TEST(CMyThread, DisposeFromOwnRoutineIsDeferred) {
    SelfDisposal state;
    state.thread = new CMyThread(nullptr);
    state.thread->SetRoutine(&DisposeSelf, &state);
    state.thread->start(QThread::InheritPriority);
    {
        std::unique_lock<std::mutex> lock(state.lock);
        ASSERT_TRUE(state.changed.wait_for(lock, std::chrono::seconds(60), [&] { return state.disposed; }));
    }
    CMyThread::ReapFinished(true);  // waits for the routine's return, then deletes
    SUCCEED();
}

// Posted routines: one long-lived thread runs them in order.
struct PostedRuns;
bool WaitForRuns(PostedRuns& runs, size_t count);
struct PostedRuns {
    CMyThread* thread = nullptr;
    std::mutex lock;
    std::vector<intptr_t> order;
    std::set<Qt::HANDLE> threads;
    bool postFromInside = false;
};

PostedRuns* g_posted = nullptr;

int32_t RecordPosted(void* argument) {
    std::lock_guard<std::mutex> guard(g_posted->lock);
    g_posted->order.push_back(reinterpret_cast<intptr_t>(argument));
    g_posted->threads.insert(QThread::currentThreadId());
    return 0;
}

bool WaitForRuns(PostedRuns& runs, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> guard(runs.lock);
            if (runs.order.size() >= count) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

int32_t PostFromInside(void* argument) {
    RecordPosted(argument);
    g_posted->thread->Post(&RecordPosted, reinterpret_cast<void*>(reinterpret_cast<intptr_t>(argument) + 1));
    return 0;
}

TEST(CMyThread, PostedRoutinesRunInOrderOnOneThreadUntilFinish) {
    PostedRuns runs;
    g_posted = &runs;
    CMyThread thread;
    runs.thread = &thread;
    for (intptr_t i = 1; i <= 20; ++i)
        thread.Post(i == 10 ? &PostFromInside : &RecordPosted, reinterpret_cast<void*>(i * 100));
    thread.Finish();  // runs what is queued, also what a routine posts, then ends
    EXPECT_TRUE(thread.isFinished());
    // The routine posted from inside the tenth runs after it, and before or
    // after the later ones posted from here, as the two threads meet.
    std::vector<intptr_t> expected;
    for (intptr_t i = 1; i <= 20; ++i) expected.push_back(i * 100);
    std::vector<intptr_t> posted = runs.order;
    const auto inner = std::find(posted.begin(), posted.end(), intptr_t{1001});
    ASSERT_NE(inner, posted.end()) << "the routine posted from inside ran";
    EXPECT_GT(inner - posted.begin(), std::find(posted.begin(), posted.end(), intptr_t{1000}) - posted.begin());
    posted.erase(inner);
    EXPECT_EQ(posted, expected);
    EXPECT_EQ(runs.threads.size(), 1u) << "one thread for every routine";

    // A post after Finish starts the thread again.
    thread.Post(&RecordPosted, reinterpret_cast<void*>(intptr_t{7}));
    thread.Finish();
    EXPECT_EQ(runs.order.back(), 7);
    EXPECT_TRUE(thread.isFinished());
    g_posted = nullptr;
}

TEST(CMyThread, DestroyingAnIdleLongLivedThreadEndsIt) {
    PostedRuns runs;
    g_posted = &runs;
    auto* thread = new CMyThread(nullptr);
    thread->Post(&RecordPosted, reinterpret_cast<void*>(intptr_t{1}));
    ASSERT_TRUE(WaitForRuns(runs, 1));
    delete thread;  // the thread waits for the next routine: told to end, joined
    EXPECT_EQ(runs.order.size(), 1u);
    g_posted = nullptr;
}

}  // namespace
