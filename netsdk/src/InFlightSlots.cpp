/*
 * Records per slot what a thread is delivering and what it waits for, and works out from these
 * marks whether a stopping call has to wait. A thread acquires a slot first, brackets each
 * delivery with Enter and Leave, and brackets a wait made inside one with BeginWait and EndWait.
 * Those four index the array directly, so they need a slot that Acquire returned, never kNoSlot.
 */
#include "InFlightSlots.h"

namespace netsdk {

namespace targetkey {

namespace {
enum Kind : uint64_t { kDisconnect = 1, kMessage = 2, kStream = 3 };
// The kind fills the upper 32 bits and the id the lower: login 5 gives 0x200000005 for messages.
// The unsigned cast keeps a negative id from spreading its sign over the kind.
TargetKey Make(Kind kind, int32_t id) { return (uint64_t{kind} << 32) | static_cast<uint32_t>(id); }
}  // namespace

TargetKey Disconnect() { return Make(kDisconnect, 0); }
TargetKey Message(int32_t login) { return Make(kMessage, login); }
TargetKey Stream(int32_t stream) { return Make(kStream, stream); }

}  // namespace targetkey

int InFlightSlots::Acquire(int first) {
    for (int i = first < 0 ? 0 : first; i < kCapacity; ++i) {
        Slot& slot = m_slots[static_cast<std::size_t>(i)];
        if (!slot.used) {
            slot = Slot{};
            slot.used = true;
            return i;
        }
    }
    return kNoSlot;
}

void InFlightSlots::Release(int slot) {
    if (slot >= 0 && slot < kCapacity) m_slots[static_cast<std::size_t>(slot)] = Slot{};
}

void InFlightSlots::Enter(int slot, TargetKey key) {
    Slot& s = m_slots[static_cast<std::size_t>(slot)];
    s.busy = true;
    s.key = key;
}

void InFlightSlots::Leave(int slot) { m_slots[static_cast<std::size_t>(slot)].busy = false; }

void InFlightSlots::BeginWait(int slot, WaitTarget target) {
    Slot& s = m_slots[static_cast<std::size_t>(slot)];
    s.waiting = true;
    s.waitsFor = target;
}

void InFlightSlots::EndWait(int slot) { m_slots[static_cast<std::size_t>(slot)].waiting = false; }

bool InFlightSlots::Runs(int slot, WaitTarget target) const {
    const Slot& s = m_slots[static_cast<std::size_t>(slot)];
    return s.busy && (target.everything || s.key == target.key);
}

bool InFlightSlots::WaitChainReaches(int from, int self, SlotSet& visited) const {
    const Slot& waiter = m_slots[static_cast<std::size_t>(from)];
    if (!waiter.waiting) return false;
    for (int i = 0; i < kCapacity; ++i) {
        if (i == from || !Runs(i, waiter.waitsFor)) continue;
        if (i == self) return true;
        const auto bit = static_cast<std::size_t>(i);
        // Each slot is followed once, so threads waiting for each other in a ring cannot make the
        // recursion endless.
        if (visited.test(bit)) continue;
        visited.set(bit);
        if (WaitChainReaches(i, self, visited)) return true;
    }
    return false;
}

// If slot 2 already waits for the delivery on slot 1, and slot 1 now wants to wait for slot 2,
// slot 2 is passed over and slot 1 goes on. A caller outside any delivery passes kNoSlot; no chain
// can lead back to it, so each matching delivery counts.
bool InFlightSlots::MustWait(int self, WaitTarget target) const {
    for (int i = 0; i < kCapacity; ++i) {
        if (i == self || !Runs(i, target)) continue;
        SlotSet visited;
        visited.set(static_cast<std::size_t>(i));
        if (self != kNoSlot && WaitChainReaches(i, self, visited)) continue;
        return true;
    }
    return false;
}

}  // namespace netsdk
