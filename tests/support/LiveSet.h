// For stress tests: the user values whose stream has not been stopped. A
// callback for any other one is a callback after its stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

namespace testsupport {

// One started stream as its client knows it.
struct Token {
    int32_t stream = 0;
    bool stopInside = false;
    bool download = false;
    std::atomic<bool> stopped{false};
};

class LiveSet {
public:
    void Add(Token* token) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_live.insert(token);
    }
    void Remove(Token* token) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_live.erase(token);
    }
    // Counts a callback for `token`, and a violation when it is not live.
    void Check(Token* token) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_live.count(token) == 0) ++violations;
        ++callbacks;
    }
    std::atomic<int> violations{0};
    std::atomic<long> callbacks{0};
    std::atomic<int> insideStops{0};

private:
    std::mutex m_lock;  // guards m_live
    std::set<Token*> m_live;
};

}  // namespace testsupport
