/*
 * Keeps the most recent calls in a bounded queue, dropping the oldest when it is full. Append
 * numbers a record and returns that number, with which SetResult fills in the result later if the
 * record is still there. Readers receive an expanded copy, made under the same lock that guards
 * every change.
 */
#include "Journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace netsdk {

size_t Journal::ConfiguredCapacity() {
    const char* setting = std::getenv("NETSDK_JOURNAL_CAPACITY");
    if (setting == nullptr || *setting == 0) return kDefaultCapacity;
    char* end = nullptr;
    // Cleared first because strtoull sets errno on overflow but does not reset it on success.
    errno = 0;
    const unsigned long long value = std::strtoull(setting, &end, 10);
    // Trailing characters, as in 100k, reject the whole setting. The minus sign needs its own
    // test, since strtoull accepts it and wraps the value to an unsigned one.
    if (errno != 0 || *end != 0 || value == 0 || setting[0] == '-' || value > kDefaultCapacity * 100)
        return kDefaultCapacity;
    return static_cast<size_t>(value);
}

// At least 1, because with a capacity of 0 the first Append would pop from an empty queue.
Journal::Journal(size_t capacity) : m_capacity(std::max<size_t>(capacity, 1)) {}

uint64_t Journal::Append(JournalRecord record) {
    std::lock_guard<std::mutex> guard(m_lock);
    record.sequence = m_nextSequence++;
    if (m_records.size() >= m_capacity) m_records.pop_front();
    m_records.push_back(std::move(record));
    return m_records.back().sequence;
}

void Journal::SetResult(uint64_t sequence, int32_t result) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Sequence numbers of kept entries are contiguous, oldest first.
    if (m_records.empty() || sequence < m_records.front().sequence) return;
    // With 41 as the oldest number kept, 43 is at index 2. A result for a record already dropped
    // is discarded.
    const uint64_t index = sequence - m_records.front().sequence;
    if (index < m_records.size()) m_records[static_cast<size_t>(index)].result = result;
}

int32_t Journal::Count() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int32_t>(m_records.size());
}

bool Journal::Get(int32_t index, NetJournalEntry& entry) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (index < 0 || static_cast<size_t>(index) >= m_records.size()) return false;
    Expand(m_records[static_cast<size_t>(index)], entry);
    return true;
}

int32_t Journal::CountOf(int32_t ordinal) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int32_t>(std::count_if(m_records.begin(), m_records.end(),
                                              [ordinal](const JournalRecord& r) { return r.ordinal == ordinal; }));
}

bool Journal::Last(int32_t ordinal, NetJournalEntry& entry) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Searches from the newest record back, so the first match is the latest call.
    const auto found = std::find_if(m_records.rbegin(), m_records.rend(),
                                    [ordinal](const JournalRecord& r) { return r.ordinal == ordinal; });
    if (found == m_records.rend()) return false;
    Expand(*found, entry);
    return true;
}

// Numbering goes on, so a late SetResult for a cleared record finds a smaller number than the
// oldest kept and changes nothing.
void Journal::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.clear();
}

// Numbering restarts at 1, so numbers handed out earlier come up again; no SetResult for an
// earlier call should still be pending.
void Journal::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.clear();
    m_nextSequence = 1;
}

// Texts and record are copied by their own lengths, so they must already fit the entry's arrays.
// Zeroing the entry first leaves zeros after each shorter text and in the unused places.
void Journal::Expand(const JournalRecord& record, NetJournalEntry& entry) {
    std::memset(&entry, 0, sizeof entry);
    entry.sequence = record.sequence;
    entry.ordinal = record.ordinal;
    entry.argCount = record.argCount;
    std::copy(record.args.begin(), record.args.end(), entry.args);
    entry.textCount = static_cast<int32_t>(record.texts.size());
    for (size_t i = 0; i < record.texts.size(); ++i)
        std::memcpy(entry.text[i], record.texts[i].data(), record.texts[i].size());
    entry.recordSize = static_cast<uint32_t>(record.record.size());
    if (!record.record.empty()) std::memcpy(entry.record, record.record.data(), record.record.size());
    entry.result = record.result;
}

}  // namespace netsdk
