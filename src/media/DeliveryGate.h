// Lets one delivery of a stream at a time into its session (the parser is
// not re-entrant) and shuts them all out once the session is closed.
//
// While a stop is in progress a delivery that finds the gate busy does not
// wait: the network library's stop waits for the stream's deliveries, and the
// delivery inside may be the stopping thread itself (a stop inside a client
// callback) or wait for it. The arriving delivery leaves its chunk (or total)
// parked instead, and the delivery inside takes it over before it leaves, so
// nothing the library handed over is lost.
//
// Closing does not wait from the thread inside, nor when told not to (a
// stop inside a client callback); the delivery inside then finishes the
// session (closes its writer) when it leaves.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class DeliveryGate {
public:
    // What a delivery hands over: a chunk of a stream, or a total.
    struct Delivery {
        bool isTotal = false;
        int32_t stream = 0;
        int32_t dataType = 0;
        uint32_t total = 0;
    };
    // A delivery arriving at the gate, kept (copied) only if it must be parked.
    struct Arrival : Delivery {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
    };
    struct Parked : Delivery {
        std::vector<uint8_t> bytes;
    };

    // Holds the gate until it leaves (at the latest at its end); false when
    // the gate was not entered. `arrival`, when given, is parked if the gate
    // is busy during a stop.
    class Pass {
    public:
        explicit Pass(DeliveryGate& gate, const Arrival* arrival = nullptr)
            : m_gate(gate), m_entered(gate.Enter(arrival)), m_inside(m_entered) {}
        // Leaving here rather than by LeaveUnlessParked (by an exception, or a
        // pass that takes no parked work, made before the session is filed)
        // drops whatever was parked.
        ~Pass() {
            if (!m_inside) return;
            std::vector<Parked> dropped;
            bool finish = false;
            m_gate.LeaveUnlessParked(dropped, finish, true);
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return m_entered; }

        // Hands over what was parked meanwhile and stays inside; when nothing
        // was, leaves and returns true, with `finish` set when the session was
        // closed without waiting and this delivery must finish it.
        bool LeaveUnlessParked(std::vector<Parked>& work, bool& finish) {
            if (!m_inside) return true;
            if (!m_gate.LeaveUnlessParked(work, finish, false)) return false;
            m_inside = false;
            return true;
        }

    private:
        DeliveryGate& m_gate;
        const bool m_entered;  // entered at construction
        bool m_inside;         // entered and not left yet
    };

    // A stop of the stream runs for the lifetime of the scope.
    class StopScope {
    public:
        explicit StopScope(DeliveryGate* gate) : m_gate(gate) {
            if (m_gate != nullptr) m_gate->BeginStop();
        }
        ~StopScope() {
            if (m_gate != nullptr) m_gate->EndStop();
        }
        StopScope(const StopScope&) = delete;
        StopScope& operator=(const StopScope&) = delete;

    private:
        DeliveryGate* m_gate;
    };

    // No pass is granted afterwards; waiting deliveries return. With
    // `mayWait`, unless the caller is the delivery inside, waits until that
    // delivery has left. Returns true when the caller is to finish the
    // session; otherwise the delivery inside does as it leaves, or another
    // Close already took it on (only the first Close finishes).
    bool Close(bool mayWait) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_closed = true;
        m_changed.notify_all();
        if (m_busy && mayWait && m_holder != std::this_thread::get_id())
            m_changed.wait(lock, [&] { return !m_busy; });
        if (m_finishTaken) return false;
        m_finishTaken = true;
        if (!m_busy) return true;
        m_finishPending = true;
        return false;
    }

    // Deliveries waiting to enter.
    int Waiting() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_waiting;
    }

    // The calling thread is the delivery inside.
    bool HeldByCaller() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_busy && m_holder == std::this_thread::get_id();
    }

private:
    // True when entered; false when refused, or parked (during a stop).
    bool Enter(const Arrival* arrival) {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            if (m_closed) return false;
            if (!m_busy) break;
            if (m_stops > 0) {
                if (arrival != nullptr) Park(*arrival);
                return false;
            }
            ++m_waiting;
            m_changed.wait(lock);
            --m_waiting;
        }
        m_busy = true;
        m_holder = std::this_thread::get_id();
        return true;
    }

    // Rare (a stop meeting a second delivery), so the copy is allowed here.
    void Park(const Arrival& arrival) {
        Parked parked;
        static_cast<Delivery&>(parked) = arrival;
        if (arrival.data != nullptr) parked.bytes.assign(arrival.data, arrival.data + arrival.length);
        m_parked.push_back(std::move(parked));
    }

    // With `discard` (a delivery leaving by an exception), parked items go.
    bool LeaveUnlessParked(std::vector<Parked>& work, bool& finish, bool discard) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (discard) m_parked.clear();
        if (!m_parked.empty()) {
            work.clear();
            work.swap(m_parked);
            return false;
        }
        finish = m_finishPending;
        m_finishPending = false;
        m_busy = false;
        m_holder = std::thread::id();
        m_changed.notify_all();
        return true;
    }

    void BeginStop() {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_stops;
        m_changed.notify_all();  // waiting deliveries park instead
    }

    void EndStop() {
        std::lock_guard<std::mutex> guard(m_lock);
        --m_stops;
    }

    std::mutex m_lock;                  // guards every member below
    std::condition_variable m_changed;  // a delivery left, a stop began, or the gate closed
    bool m_busy = false;
    std::thread::id m_holder;           // the delivery inside, while busy
    bool m_closed = false;
    bool m_finishTaken = false;         // a Close has taken on finishing the session
    bool m_finishPending = false;       // closed without waiting: the delivery inside finishes
    int m_stops = 0;                    // stops in progress
    int m_waiting = 0;                  // deliveries waiting in Enter
    std::vector<Parked> m_parked;       // left during a stop, for the delivery inside
};
