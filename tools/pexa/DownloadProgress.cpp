/*
 * Keeps the state of one download from the reports of the adapter. OnProgress passes each report
 * to Report, which updates the state under the lock; Snapshot hands the polling thread a
 * consistent copy.
 */
#include "DownloadProgress.h"

#include "Wakeup.h"

namespace {

constexpr int32_t kStalled = -1;
constexpr int32_t kDiskFull = -2;

constexpr uint64_t kLap = uint64_t{1} << 32;

}  // namespace

uint64_t ProgressUnwrap::Total(uint32_t reported) const {
    uint64_t total = (m_size & ~(kLap - 1)) | reported;
    // With a size of 2^32 + 100 and a report of 4294967290, the first guess is 8589934586, over
    // half a lap too high; one lap less gives 4294967290.
    if (total + kLap / 2 < m_size)
        total += kLap;
    else if (total > m_size + kLap / 2 && total >= kLap)
        total -= kLap;
    return total;
}

uint64_t ProgressUnwrap::Position(uint32_t reported) {
    uint64_t position = (m_position & ~(kLap - 1)) | reported;
    // After 4294967000 a report of 50 means 4294967346. Reports must therefore arrive in order and
    // less than a lap apart.
    if (position < m_position) position += kLap;
    m_position = position;
    return position;
}

void DownloadProgress::OnProgress(int32_t, uint32_t total, int32_t position, void* user) {
    try {
        static_cast<DownloadProgress*>(user)->Report(total, position);
    } catch (...) {
    }
}

DownloadProgress::State DownloadProgress::Snapshot() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state;
}

void DownloadProgress::Report(uint32_t total, int32_t position) {
    bool news = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_state.reports;
        m_state.total = m_unwrap.Total(total);
        if (position == kStalled) {
            news = !m_state.stalled;
            m_state.stalled = true;
        } else if (position == kDiskFull) {
            news = !m_state.diskFull;
            m_state.diskFull = true;
        } else {
            // Other negative values are counts above 2^31: -3 stands for 4294967293.
            m_state.position = m_unwrap.Position(static_cast<uint32_t>(position));
            const bool complete = m_state.total > 0 && m_state.position >= m_state.total;
            news = complete && !m_state.complete;
            m_state.complete = complete;
        }
    }
    // Ordinary progress does not wake the waiting thread; the first sight of an ending does.
    if (news) wakeup::Notify();
}
