/*
 * Runs routines in two modes that meet in run(), which chooses by m_looping. Post sets that flag
 * under m_queueLock before starting the thread, and RunPosted clears it under the same lock as it
 * leaves. m_finishing ends a posted thread, but only once its queue is empty. A thread object
 * cannot be deleted from its own routine, so Dispose parks it in a process-wide list that a later
 * Reap empties.
 */
#include "frame/CMyThread.h"

#include <mutex>
#include <vector>

namespace {

// Threads whose owner went away from inside their own routine, deleted once
// their routine has returned.
class ThreadGraveyard {
public:
    ~ThreadGraveyard() { Reap(true); }

    void Add(CMyThread* thread) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_threads.push_back(thread);
    }

    // Threads are picked under the lock but waited for and deleted outside it, because a routine
    // still running may itself need the lock to call Add.
    void Reap(bool waitForRunning) {
        std::vector<CMyThread*> done;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (auto it = m_threads.begin(); it != m_threads.end();) {
                CMyThread* thread = *it;
                // The calling thread is skipped even when waiting is asked for, since it would
                // wait for itself; it stays listed for a later call.
                const bool current = QThread::currentThread() == thread;
                if (!current && (waitForRunning || thread->isFinished())) {
                    done.push_back(thread);
                    it = m_threads.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (CMyThread* thread : done) {
            thread->wait();
            delete thread;
        }
    }

private:
    std::mutex m_lock;  // guards m_threads
    std::vector<CMyThread*> m_threads;
};

ThreadGraveyard& Graveyard() {
    static ThreadGraveyard graveyard;
    return graveyard;
}

}  // namespace

CMyThread::CMyThread(QObject* parent) : QThread(parent) {}

CMyThread::~CMyThread() {
    {
        std::lock_guard<std::mutex> guard(m_routineLock);
        // A thread that has started but not yet read its routine then finds null and calls
        // nothing.
        m_routine = nullptr;
    }
    // Without this a posted thread asleep in RunPosted would never wake, and the wait below would
    // not end.
    RequestFinish();
    if (isRunning()) {
        exit(0);
        if (QThread::currentThread() != this) wait();
    }
}

void CMyThread::SetRoutine(ThreadRoutine routine, void* argument) {
    std::lock_guard<std::mutex> guard(m_routineLock);
    m_routine = routine;
    m_argument = argument;
}

void CMyThread::Post(ThreadRoutine routine, void* argument) {
    bool startThread = false;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_queue.emplace_back(routine, argument);
        // Sharing the lock with RunPosted loses no routine: one queued before the loop's last look
        // at the queue is run by it, one queued after finds m_looping false and starts the thread
        // again.
        if (!m_looping) {
            m_looping = true;
            m_finishing = false;
            startThread = true;
        }
        m_queueChanged.notify_all();
    }
    if (!startThread) return;
    wait();  // a thread that has left its loop may not have returned yet
    start(QThread::InheritPriority);
}

void CMyThread::RequestFinish() {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_finishing = true;
    m_queueChanged.notify_all();
}

void CMyThread::Finish() {
    RequestFinish();
    if (QThread::currentThread() != this) wait();
}

void CMyThread::RunPosted() {
    for (;;) {
        std::pair<ThreadRoutine, void*> next;
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            m_queueChanged.wait(lock, [&] { return !m_queue.empty() || m_finishing; });
            // The queue is tested before m_finishing matters, so routines already posted still
            // run.
            if (m_queue.empty()) {
                m_looping = false;
                return;
            }
            next = m_queue.front();
            m_queue.pop_front();
        }
        // No lock is held here, so a routine may call Post itself; a null routine is just dropped.
        if (next.first != nullptr) next.first(next.second);
    }
}

void CMyThread::run() {
    ThreadRoutine routine = nullptr;
    void* argument = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_routineLock);
        routine = m_routine;
        argument = m_argument;
    }
    bool posted = false;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        posted = m_looping;
    }
    if (posted) RunPosted();
    else if (routine != nullptr) routine(argument);
}

void CMyThread::Dispose(CMyThread* thread) {
    if (thread == nullptr) return;
    if (QThread::currentThread() == thread) {
        // Lets a posted loop end, or the later wait in Reap would block for good.
        thread->RequestFinish();
        Graveyard().Add(thread);
        return;
    }
    delete thread;
    ReapFinished();
}

void CMyThread::ReapFinished(bool waitForRunning) { Graveyard().Reap(waitForRunning); }
