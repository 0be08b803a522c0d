/*
 * Converts between elapsed time and released units, in both directions, from the base that Rebase
 * sets. Changing the rate means a new Rebase, because both calculations apply the current rate to
 * the whole time since the base.
 */
#include "PaceClock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace netsdk {

namespace {
constexpr std::chrono::seconds kLongestWait{10};
}  // namespace

void PaceClock::Rebase(Clock::time_point now, uint64_t baseUnits, double perSecond) {
    m_base = now;
    m_baseUnits = baseUnits;
    m_perSecond = perSecond;
}

uint64_t PaceClock::Released(Clock::time_point now) const {
    if (Unlimited()) return std::numeric_limits<uint64_t>::max();
    const double seconds = std::chrono::duration<double>(now - m_base).count();
    // Counts whole units only: base 100 at 25 per second gives 100 + floor(12.5) = 112 after half
    // a second. A time before the base counts as zero.
    const double more = std::floor(std::max(0.0, seconds) * m_perSecond);
    // Compared as doubles before the cast, so that the sum cannot wrap.
    if (more >= static_cast<double>(std::numeric_limits<uint64_t>::max() - m_baseUnits))
        return std::numeric_limits<uint64_t>::max();
    return m_baseUnits + static_cast<uint64_t>(more);
}

PaceClock::Clock::time_point PaceClock::WhenReleased(uint64_t units, Clock::time_point now) const {
    if (Unlimited() || units <= m_baseUnits) return now;
    const double seconds = static_cast<double>(units - m_baseUnits) / m_perSecond;
    const auto latest = now + kLongestWait;
    // Capping before the cast keeps a huge wait from overflowing the clock's duration. Units
    // already released can give a time before `now`.
    if (!(seconds < std::chrono::duration<double>(latest - m_base).count())) return latest;
    return m_base + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace netsdk
