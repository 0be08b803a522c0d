#include "DownloadProgress.h"

#include "Wakeup.h"

namespace {

constexpr int32_t kStalled = -1;
constexpr int32_t kDiskFull = -2;

}  // namespace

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
        m_state.total = total;
        if (position == kStalled) {
            news = !m_state.stalled;
            m_state.stalled = true;
        } else if (position == kDiskFull) {
            news = !m_state.diskFull;
            m_state.diskFull = true;
        } else if (position >= 0) {
            m_state.position = static_cast<uint32_t>(position);
            const bool complete = total > 0 && m_state.position >= total;
            news = complete && !m_state.complete;
            m_state.complete = complete;
        }
    }
    if (news) wakeup::Notify();
}
