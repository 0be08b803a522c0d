// Lets one delivery of a stream at a time into its session (the parser is
// not re-entrant) and shuts them all out once the session is closed.
//
// A delivery waiting at a closed gate gives up at once: a stop may run
// inside a client callback of this very stream (holding the gate) while the
// network library waits for the stream's other deliveries to return.
#pragma once

#include <condition_variable>
#include <mutex>

class DeliveryGate {
public:
    // Holds the gate for its lifetime; false when the gate is closed.
    class Pass {
    public:
        explicit Pass(DeliveryGate& gate) : m_gate(gate), m_entered(gate.Enter()) {}
        ~Pass() {
            if (m_entered) m_gate.Leave();
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return m_entered; }

    private:
        DeliveryGate& m_gate;
        const bool m_entered;
    };

    // No pass is granted afterwards; waiting deliveries return. With
    // `waitForInside`, also waits until the delivery inside has left.
    void Close(bool waitForInside) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_closed = true;
        m_changed.notify_all();
        if (waitForInside) m_changed.wait(lock, [&] { return !m_busy; });
    }

private:
    bool Enter() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_closed || !m_busy; });
        if (m_closed) return false;
        m_busy = true;
        return true;
    }

    void Leave() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_busy = false;
        m_changed.notify_all();
    }

    std::mutex m_lock;                  // guards m_busy and m_closed
    std::condition_variable m_changed;  // a delivery left, or the gate closed
    bool m_busy = false;
    bool m_closed = false;
};
