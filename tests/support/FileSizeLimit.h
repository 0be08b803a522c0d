// Lowers the process's file-size limit (RLIMIT_FSIZE) for the object's
// lifetime, with SIGXFSZ ignored so that a write beyond the limit fails
// (EFBIG) instead of ending the process: the kernel stores what fits and
// refuses every write beyond it, as a full disk would. Child processes
// inherit the limit: run none meanwhile.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace testsupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        m_signalSet = ::sigaction(SIGXFSZ, &ignore, &m_previousAction) == 0;
        m_limitSet = ::getrlimit(RLIMIT_FSIZE, &m_previousLimit) == 0;
        if (!m_limitSet) return;
        rlimit lowered = m_previousLimit;
        lowered.rlim_cur = bytes;
        m_limitSet = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Active() const { return m_limitSet && m_signalSet; }
    // Back to the limit and signal action before; idempotent.
    void Lift() {
        if (m_limitSet) ::setrlimit(RLIMIT_FSIZE, &m_previousLimit);
        if (m_signalSet) ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
        m_limitSet = m_signalSet = false;
    }

private:
    struct sigaction m_previousAction {};
    rlimit m_previousLimit{};
    bool m_signalSet = false;
    bool m_limitSet = false;
};

}  // namespace testsupport
