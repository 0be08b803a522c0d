/*
 * Holds the clock as one atomic function pointer, so a replacement can be installed while other
 * threads are reading the time.
 */
#include "media/SessionClock.h"

#include <atomic>
#include <ctime>

namespace sessionclock {
namespace {

uint32_t SystemNow() { return static_cast<uint32_t>(std::time(nullptr)); }

std::atomic<NowFunction> s_now{&SystemNow};  // the installed clock

}  // namespace

uint32_t Now() { return s_now.load(std::memory_order_relaxed)(); }

void Install(NowFunction now) { s_now.store(now != nullptr ? now : &SystemNow); }

}  // namespace sessionclock
