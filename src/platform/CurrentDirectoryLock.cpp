#include "platform/CurrentDirectoryLock.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {

// The lock itself (purpose in the header); constant-initialised, so it is
// usable before any static constructor of the library has run.
std::mutex s_currentDirectoryLock;
std::atomic<int> s_waiting{0};  // threads inside lock() below

}  // namespace

CurrentDirectoryLock::CurrentDirectoryLock() {
    if (s_currentDirectoryLock.try_lock()) return;
    s_waiting.fetch_add(1, std::memory_order_relaxed);
    s_currentDirectoryLock.lock();
    s_waiting.fetch_sub(1, std::memory_order_relaxed);
}

CurrentDirectoryLock::~CurrentDirectoryLock() { s_currentDirectoryLock.unlock(); }

int CurrentDirectoryLock::WaitingForTesting() { return s_waiting.load(std::memory_order_relaxed); }

}  // namespace platform
