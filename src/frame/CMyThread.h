// The library's one thread type: a QThread that runs a plain routine with one
// argument instead of an event loop.
#pragma once

#include <QThread>

#include <cstdint>
#include <mutex>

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
    // Guards m_routine and m_argument: the thread reads them when it starts,
    // the owner clears them on destruction. It also orders the thread's last
    // access to this object before its deletion for ThreadSanitizer, which
    // cannot see QThread's own finish handshake inside the Qt library.
    std::mutex m_routineLock;
    ThreadRoutine m_routine = nullptr;
    void* m_argument = nullptr;
};
