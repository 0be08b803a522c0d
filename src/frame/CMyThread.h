// The library's one thread type: a QThread that runs plain routines with one
// argument instead of an event loop. Used in one of two ways: a routine set
// with SetRoutine runs once per start; routines handed to Post run one after
// another on one long-lived thread, which waits for the next in between.
#pragma once

#include <QThread>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

typedef int32_t (*ThreadRoutine)(void* argument);

class CMyThread : public QThread {
    Q_OBJECT
public:
    explicit CMyThread(QObject* parent = nullptr);
    // Waits for a running routine first, unless called on this very thread
    // (owners use Dispose for that case): Qt aborts on destroying a running
    // thread.
    ~CMyThread() override;

    // Stores the routine and its argument; starts nothing.
    void SetRoutine(ThreadRoutine routine, void* argument);

    // Queues a routine for the long-lived thread, starting the thread when it
    // does not run. Routines run in the order posted.
    void Post(ThreadRoutine routine, void* argument);
    // Lets every posted routine run, then ends the thread; waits for that
    // unless called on this very thread. A later Post starts it again.
    void Finish();

    // Destroys the thread now, or, when called from inside its own routine,
    // once that routine has returned (at the latest by ReapFinished).
    static void Dispose(CMyThread* thread);
    // Deletes the threads handed to Dispose whose routines have returned;
    // waits for them when `wait` is set. Called at every start, at
    // initialisation and at unload.
    static void ReapFinished(bool wait = false);

protected:
    void run() override;

private:
    void RunPosted();
    void RequestFinish();

    // Guards m_routine and m_argument: the thread reads them when it starts,
    // the owner clears them on destruction. It also orders the thread's last
    // access to this object before its deletion for ThreadSanitizer, which
    // cannot see QThread's own finish handshake inside the Qt library.
    std::mutex m_routineLock;
    ThreadRoutine m_routine = nullptr;
    void* m_argument = nullptr;

    // Guards the posted routines and the two flags: posters, Finish and the
    // thread itself. Never held while a routine runs.
    std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<std::pair<ThreadRoutine, void*>> m_queue;
    bool m_looping = false;    // the thread takes posted routines (until it has seen m_finishing)
    bool m_finishing = false;  // end once the queue is empty
};
