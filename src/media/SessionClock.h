// Wall-clock seconds for the stream sessions, replaceable so tests can move
// time without waiting for it.
#pragma once

#include <cstdint>

namespace sessionclock {

using NowFunction = uint32_t (*)();

// Seconds since 1970-01-01 UTC, from the installed clock.
uint32_t Now();
// Installs a clock; null restores the system clock.
void Install(NowFunction now);

}  // namespace sessionclock
