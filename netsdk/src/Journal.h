// The bounded, in-memory record of every operation call, in call order.
#pragma once

#include "JournalRecord.h"

#include <cstddef>
#include <deque>
#include <mutex>

namespace netsdk {

class Journal {
public:
    static constexpr size_t kDefaultCapacity = 100000;

    // The capacity NETSDK_JOURNAL_CAPACITY names (a whole number from 1), else
    // the default: a long run against the simulation keeps its memory flat
    // with a small journal.
    static size_t ConfiguredCapacity();

    explicit Journal(size_t capacity = ConfiguredCapacity());

    // Files the call under the next sequence number, dropping the oldest entry
    // when full; returns the sequence number.
    uint64_t Append(JournalRecord record);
    // Fills in the result of a filed call; a call no longer kept is ignored.
    void SetResult(uint64_t sequence, int32_t result);

    int32_t Count() const;
    bool Get(int32_t index, NetJournalEntry& entry) const;
    int32_t CountOf(int32_t ordinal) const;
    bool Last(int32_t ordinal, NetJournalEntry& entry) const;

    // Forgets the entries; numbering goes on.
    void Clear();
    // Forgets the entries and numbers from 1 again.
    void Reset();

private:
    static void Expand(const JournalRecord& record, NetJournalEntry& entry);

    const size_t m_capacity;
    // Guards the entries and the numbering: calls are journalled from any thread.
    mutable std::mutex m_lock;
    std::deque<JournalRecord> m_records;
    uint64_t m_nextSequence = 1;
};

}  // namespace netsdk
