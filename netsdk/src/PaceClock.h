// Releases units (pictures or bytes) at a steady rate from a base point:
// `baseUnits` at the base time and `perSecond` more every second after it.
// A rate of 0 releases everything at once.
#pragma once

#include <chrono>
#include <cstdint>

namespace netsdk {

class PaceClock {
public:
    using Clock = std::chrono::steady_clock;

    void Rebase(Clock::time_point now, uint64_t baseUnits, double perSecond);
    bool Unlimited() const { return m_perSecond <= 0; }
    double PerSecond() const { return m_perSecond; }
    // Units released by `now`.
    uint64_t Released(Clock::time_point now) const;
    // When `units` will have been released (at the latest `now` + a bound, so
    // that a very slow rate is looked at again now and then).
    Clock::time_point WhenReleased(uint64_t units, Clock::time_point now) const;

private:
    Clock::time_point m_base{};
    uint64_t m_baseUnits = 0;
    double m_perSecond = 0;
};

}  // namespace netsdk
