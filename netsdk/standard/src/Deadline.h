// A point in time after which a network exchange gives up.
#pragma once

#include <chrono>
#include <cstdint>

namespace standard {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    static Deadline In(int64_t milliseconds) {
        return Deadline(Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds));
    }
    explicit Deadline(Clock::time_point when) : m_when(when) {}

    // Milliseconds left, 0 once passed.
    int64_t RemainingMs() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_when - Clock::now()).count();
        return left < 0 ? 0 : left;
    }
    bool Passed() const { return Clock::now() >= m_when; }
    Clock::time_point When() const { return m_when; }
    Deadline Earlier(const Deadline& other) const { return other.m_when < m_when ? other : *this; }

private:
    Clock::time_point m_when;
};

}  // namespace standard
