// The AVI writers that have a file open, for the one moment when nobody else
// can complete them: the end of the process on Windows without
// Pexa_UnInitSDK (DllMain's process detach). Windows has then ended every
// other thread wherever it was, inside a client's callback as well, so the
// managers those threads held are never released and their writers never
// closed; the loader lock is held, so nothing there may wait or join.
//
// The registry is a fixed table of atomic slots: adding, removing and the
// walk at the end take no lock, so a thread ended in the middle of any of
// them leaves nothing held.
#pragma once

#include <atomic>
#include <cstddef>

class CAVIConver;

class OpenWriters {
public:
    static constexpr size_t kSlots = 256;

    // Records a writer whose file is open and sets the process-exit handler
    // (one store, the same each time). A full table leaves the writer out
    // (its file is then completed only when it closes).
    static void Add(CAVIConver* writer);
    // Forgets the writer (no effect when it is not recorded).
    static void Remove(CAVIConver* writer);
    // Completes the file of every recorded writer and forgets it. Only for
    // the process's end, when no other thread runs.
    static void CompleteAllAtExit();

private:
    static std::atomic<CAVIConver*> s_slots[kSlots];
};
