/*
 * Keeps the writers in a fixed array where null marks a free slot: Add claims the first free one,
 * Remove and the exit walk swap it back to null.
 */
#include "writers/OpenWriters.h"

#include "platform/ModuleLifetime.h"
#include "writers/CAVIConver.h"

std::atomic<CAVIConver*> OpenWriters::s_slots[OpenWriters::kSlots] = {};

void OpenWriters::Add(CAVIConver* writer) {
    platform::SetProcessExitHandler(&OpenWriters::CompleteAllAtExit);
    for (std::atomic<CAVIConver*>& slot : s_slots) {
        // Reset for each slot, because a failed exchange overwrites it with that slot's occupant.
        CAVIConver* empty = nullptr;
        if (slot.compare_exchange_strong(empty, writer)) return;
    }
}

void OpenWriters::Remove(CAVIConver* writer) {
    for (std::atomic<CAVIConver*>& slot : s_slots) {
        CAVIConver* expected = writer;
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

void OpenWriters::CompleteAllAtExit() {
    for (std::atomic<CAVIConver*>& slot : s_slots) {
        if (CAVIConver* writer = slot.exchange(nullptr)) writer->CompleteAtExit();
    }
}
