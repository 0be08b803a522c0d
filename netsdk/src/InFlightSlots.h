// Which delivery each delivering thread is running, and which deliveries the
// threads inside a delivery are waiting for. Every delivering thread holds a
// slot. Not guarded itself: DeliveryTargets holds it under its lock.
#pragma once

#include <NetSDKControl.h>

#include <array>
#include <bitset>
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
    // A thread for each lane and for each of at most 256 simulated streams:
    // the lanes' slots come first, and streams never take them.
    static constexpr int kSimulatedStreams = 256;
    static constexpr int kFirstStreamSlot = NETCTL_LANES;
    static constexpr int kCapacity = kFirstStreamSlot + kSimulatedStreams;
    static constexpr int kNoSlot = -1;

    // A free slot from `first` on, or kNoSlot when all are taken.
    int Acquire(int first);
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
    using SlotSet = std::bitset<kCapacity>;

    bool WaitChainReaches(int from, int self, SlotSet& visited) const;

    std::array<Slot, kCapacity> m_slots{};
};

}  // namespace netsdk
