// The open streams: stream handle to session. Lookups hand out a reference
// that keeps the session alive past the lock, so a stop can remove an entry
// while a delivery still uses its session; the session is destroyed when the
// last reference goes.
//
// While a start is in progress, a delivery for a handle not yet filed waits
// (up to kStartWait) until the start has filed its session or failed, so no
// chunk is lost between the start call and the filing. A delivery made on the
// starting thread itself does not wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

class CStreamSession;

class SessionRegistry {
public:
    static constexpr std::chrono::seconds kStartWait{2};

    // Marks a start in progress on this thread for its lifetime.
    class StartGuard {
    public:
        explicit StartGuard(SessionRegistry& registry);
        ~StartGuard();
        StartGuard(const StartGuard&) = delete;
        StartGuard& operator=(const StartGuard&) = delete;
        void End();

    private:
        SessionRegistry* m_registry;
    };

    std::shared_ptr<CStreamSession> Find(int32_t stream);
    // Like Find, but never waits for a start in progress.
    std::shared_ptr<CStreamSession> Peek(int32_t stream);
    // Files a session; returns the one it replaced, if any.
    std::shared_ptr<CStreamSession> Insert(int32_t stream, std::shared_ptr<CStreamSession> session);
    std::shared_ptr<CStreamSession> Remove(int32_t stream);
    // Removes the entry only if it still holds `session` (the handle may
    // have been filed again for a new stream meanwhile).
    void RemoveIf(int32_t stream, const std::shared_ptr<CStreamSession>& session);
    std::vector<std::shared_ptr<CStreamSession>> RemoveAll();

private:
    void BeginStart();
    void EndStart();

    // Guards m_sessions and m_startsInProgress. Lookups share it: the
    // deliveries of every stream look up their session twice per chunk and
    // never wait for one another.
    std::shared_mutex m_lock;
    std::condition_variable_any m_changed;  // a session was filed or a start ended
    std::map<int32_t, std::shared_ptr<CStreamSession>> m_sessions;
    int m_startsInProgress = 0;
};
