#include "frame/CMyThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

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

}  // namespace
