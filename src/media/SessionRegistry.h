// The open streams: stream handle to session. Lookups hand out a reference
// that keeps the session alive past the lock, so a stop can remove an entry
// while a delivery still uses its session; the session is destroyed when the
// last reference goes.
//
// While a start is in progress, a delivery for a handle not yet filed waits
// (up to kStartWait) until the start has filed its session or failed, so no
// chunk is lost between the start call and the filing. A delivery made on the
// starting thread itself does not wait.
//
// The network library may issue a stopped stream's handle again as soon as
// it has let the stream go, before the stop has removed its session. So a
// stop marks its handle (StopMark) for the whole stop: a start that gets a
// marked handle back from the library takes the old entry out (Reissued), and
// a delivery that finds a marked handle while another thread's start is in
// progress waits, as for a handle not yet filed, until it can tell the two
// streams apart (the start filed its session, or ended without the handle).
// After the library has let a stream go, none of its deliveries reaches the
// stopped session.
//
// While a StopAll lives (shutdown, or a log-out for one login's sessions),
// every session it covers, also one filed meanwhile, counts a stop in
// progress: a delivery meeting a busy session parks its chunk and returns
// instead of waiting, as for a stop (CStreamSession::StopInProgress). During
// shutdown no delivery waits for a start either.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

    // Marks a stop of the handle in progress for its lifetime.
    class StopMark {
    public:
        StopMark(SessionRegistry& registry, int32_t stream);
        ~StopMark();
        StopMark(const StopMark&) = delete;
        StopMark& operator=(const StopMark&) = delete;

    private:
        SessionRegistry& m_registry;
        const int32_t m_stream;
    };

    // Every session filed, or only those of one login, counts a stop in
    // progress for the scope's lifetime.
    class StopAll {
    public:
        explicit StopAll(SessionRegistry& registry, std::optional<int32_t> login = std::nullopt);
        ~StopAll();
        StopAll(const StopAll&) = delete;
        StopAll& operator=(const StopAll&) = delete;

    private:
        friend class SessionRegistry;
        struct Held;
        bool Covers(const CStreamSession& session) const;
        void Hold(const std::shared_ptr<CStreamSession>& session);  // under the registry's lock

        SessionRegistry& m_registry;
        const std::optional<int32_t> m_login;
        std::vector<std::unique_ptr<Held>> m_held;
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
    // True while the handle's entry is `session`.
    bool Holds(int32_t stream, const std::shared_ptr<CStreamSession>& session);
    // A start got `stream` from the library: an entry of a stop in progress
    // for that handle is taken out (its stop ends the session).
    void Reissued(int32_t stream);
    std::vector<std::shared_ptr<CStreamSession>> RemoveAll();

private:
    void BeginStart();
    void EndStart();
    // Under m_lock: the entry found first may be another stream's.
    bool Ambiguous(int32_t stream) const;
    // Under m_lock: a StopAll for every session lives. Deliveries then wait
    // for no start: the library's clean-up waits for them, and every stream
    // ends.
    bool ShuttingDown() const;

    // Guards every member below. Lookups share it: the deliveries of every
    // stream look up their session twice per chunk and never wait for one
    // another. Taken before a session's delivery gate (StopAll), never after.
    std::shared_mutex m_lock;
    std::condition_variable_any m_changed;  // a session was filed, a start or a stop ended, an entry went
    std::map<int32_t, std::shared_ptr<CStreamSession>> m_sessions;
    int m_startsInProgress = 0;
    std::map<int32_t, int> m_stopsInProgress;  // handle -> stops marking it
    std::vector<StopAll*> m_stopAlls;          // live StopAll scopes
};
