// Which delivery each delivering thread is running, and which deliveries the
// threads inside a delivery are waiting for. Every delivering thread holds a
// slot. Not guarded itself: DeliveryTargets holds it under its lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace netsdk {

// What a delivery goes to: disconnection notices, one login's messages, or
// one stream.
using TargetKey = uint64_t;

namespace targetkey {
TargetKey Disconnect();
TargetKey Message(int32_t login);
TargetKey Stream(int32_t stream);
}  // namespace targetkey

// The deliveries a stopping call waits for: those of one target, or all.
struct WaitTarget {
    bool everything = false;
    TargetKey key = 0;
};

class InFlightSlots {
public:
    static constexpr int kCapacity = 64;
    static constexpr int kNoSlot = -1;

    // A free slot, or kNoSlot when all are taken.
    int Acquire();
    void Release(int slot);

    void Enter(int slot, TargetKey key);
    void Leave(int slot);

    // Marks the thread of `slot` as waiting (from inside its delivery).
    void BeginWait(int slot, WaitTarget target);
    void EndWait(int slot);

    // True while a delivery of `target` runs on another slot than `self`.
    // A delivery whose thread waits, through a chain of waits, for the
    // delivery of `self` does not count: waiting for it would never end.
    bool MustWait(int self, WaitTarget target) const;

private:
    struct Slot {
        bool used = false;
        bool busy = false;
        bool waiting = false;
        TargetKey key = 0;
        WaitTarget waitsFor;
    };

    bool Runs(int slot, WaitTarget target) const;
    bool WaitChainReaches(int from, int self, uint64_t& visited) const;

    std::array<Slot, kCapacity> m_slots{};
};

}  // namespace netsdk
