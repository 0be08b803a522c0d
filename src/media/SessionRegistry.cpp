/*
 * Finds the session for a stream handle, and lets starts and stops on other threads settle first
 * when the answer may still change. The scopes keep their counts under m_lock: starts in total,
 * stops per handle, and the live StopAll scopes. Find uses the shared lock for the usual lookup
 * and the exclusive one only to wait on m_changed. A start opens its guard before asking the
 * library for a handle, then calls Reissued and Insert; a stop marks the handle before looking up
 * its session and removes the entry before the mark goes.
 */
#include "media/SessionRegistry.h"

#include "media/CStreamSession.h"

#include <algorithm>

namespace {

// Set while this thread runs a start operation.
thread_local int t_startsOnThisThread = 0;

}  // namespace

struct SessionRegistry::StopAll::Held {
    explicit Held(const std::shared_ptr<CStreamSession>& held) : session(held), stopping(held) {}
    std::shared_ptr<CStreamSession> session;  // outlives `stopping`, which points into it
    CStreamSession::StopInProgress stopping;
};

SessionRegistry::StartGuard::StartGuard(SessionRegistry& registry) : m_registry(&registry) {
    m_registry->BeginStart();
}

SessionRegistry::StartGuard::~StartGuard() { End(); }

// The cleared pointer makes a second call do nothing, so the counts drop once. Must run on the
// thread that built the guard, because EndStart also lowers that thread's own count.
void SessionRegistry::StartGuard::End() {
    if (m_registry == nullptr) return;
    m_registry->EndStart();
    m_registry = nullptr;
}

SessionRegistry::StopMark::StopMark(SessionRegistry& registry, int32_t stream)
    : m_registry(registry), m_stream(stream) {
    std::lock_guard<std::shared_mutex> guard(m_registry.m_lock);
    ++m_registry.m_stopsInProgress[m_stream];
}

SessionRegistry::StopMark::~StopMark() {
    std::lock_guard<std::shared_mutex> guard(m_registry.m_lock);
    const auto it = m_registry.m_stopsInProgress.find(m_stream);
    if (it != m_registry.m_stopsInProgress.end() && --it->second == 0) m_registry.m_stopsInProgress.erase(it);
    m_registry.m_changed.notify_all();
}

SessionRegistry::StopAll::StopAll(SessionRegistry& registry, std::optional<int32_t> login)
    : m_registry(registry), m_login(login) {
    // Registering the scope and holding the filed sessions happen under one lock, so a session
    // filed by another thread is either in the map now or picked up by Insert.
    std::lock_guard<std::shared_mutex> guard(m_registry.m_lock);
    m_registry.m_stopAlls.push_back(this);
    m_registry.m_changed.notify_all();  // a shutdown ends the waits for starts
    for (const auto& entry : m_registry.m_sessions)
        if (Covers(*entry.second)) Hold(entry.second);
}

SessionRegistry::StopAll::~StopAll() {
    std::vector<std::unique_ptr<Held>> held;
    {
        std::lock_guard<std::shared_mutex> guard(m_registry.m_lock);
        auto& scopes = m_registry.m_stopAlls;
        scopes.erase(std::remove(scopes.begin(), scopes.end(), this), scopes.end());
        // Taken out under the lock but destroyed after it: ending a stop locks a session's gate,
        // and the last reference runs a session's destructor, neither of which should hold up
        // lookups.
        held.swap(m_held);
    }
    // The stops end here, and sessions no longer filed may be destroyed.
}

bool SessionRegistry::StopAll::Covers(const CStreamSession& session) const {
    return !m_login || session.Login() == *m_login;
}

void SessionRegistry::StopAll::Hold(const std::shared_ptr<CStreamSession>& session) {
    m_held.push_back(std::make_unique<Held>(session));
}

void SessionRegistry::BeginStart() {
    ++t_startsOnThisThread;
    std::lock_guard<std::shared_mutex> guard(m_lock);
    ++m_startsInProgress;
}

void SessionRegistry::EndStart() {
    --t_startsOnThisThread;
    std::lock_guard<std::shared_mutex> guard(m_lock);
    --m_startsInProgress;
    m_changed.notify_all();
}

bool SessionRegistry::ShuttingDown() const {
    return std::any_of(m_stopAlls.begin(), m_stopAlls.end(), [](const StopAll* scope) { return !scope->m_login; });
}

// If handle 7 is found while a stop marks it and another thread's start runs, the library may
// already have given 7 to the new stream, with the old session still filed.
bool SessionRegistry::Ambiguous(int32_t stream) const {
    return m_startsInProgress > 0 && t_startsOnThisThread == 0 && m_stopsInProgress.count(stream) != 0;
}

std::shared_ptr<CStreamSession> SessionRegistry::Find(int32_t stream) {
    // The entry found first, when a start in progress may file another
    // stream under the same handle.
    std::shared_ptr<CStreamSession> first;
    {
        std::shared_lock<std::shared_mutex> shared(m_lock);
        auto it = m_sessions.find(stream);
        if (it != m_sessions.end() && !Ambiguous(stream)) return it->second;
        // Waiting would be pointless with no start running, would block the start itself on its
        // own thread, and would hold up a shutdown; what is filed now, or null, is the answer.
        if (m_startsInProgress == 0 || t_startsOnThisThread > 0 || ShuttingDown())
            return it != m_sessions.end() ? it->second : nullptr;
        if (it != m_sessions.end()) first = it->second;
    }
    // A start is in progress: wait for its session, or for the stop marking
    // the handle to end (the wait looks again first, as the state may have
    // changed in between).
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // After kStartWait the lookup goes ahead with whatever is filed, which may be nothing or still
    // the entry found first.
    m_changed.wait_for(lock, kStartWait, [&] {
        if (m_startsInProgress == 0 || ShuttingDown()) return true;
        const auto it = m_sessions.find(stream);
        if (it == m_sessions.end()) return false;
        // If nothing was found at first, `first` is null and a newly filed session ends the wait;
        // otherwise it takes a different session or the end of the last stop marking the handle.
        return it->second != first || m_stopsInProgress.count(stream) == 0;
    });
    const auto it = m_sessions.find(stream);
    return it != m_sessions.end() ? it->second : nullptr;
}

std::shared_ptr<CStreamSession> SessionRegistry::Peek(int32_t stream) {
    std::shared_lock<std::shared_mutex> shared(m_lock);
    auto it = m_sessions.find(stream);
    return it != m_sessions.end() ? it->second : nullptr;
}

std::shared_ptr<CStreamSession> SessionRegistry::Insert(int32_t stream, std::shared_ptr<CStreamSession> session) {
    std::lock_guard<std::shared_mutex> guard(m_lock);
    // A covering scope takes hold before the session can be looked up, so its first delivery
    // already meets a stop in progress.
    for (StopAll* scope : m_stopAlls)
        if (session && scope->Covers(*session)) scope->Hold(session);
    std::shared_ptr<CStreamSession>& slot = m_sessions[stream];
    std::shared_ptr<CStreamSession> replaced = std::move(slot);
    slot = std::move(session);
    m_changed.notify_all();
    return replaced;
}

std::shared_ptr<CStreamSession> SessionRegistry::Remove(int32_t stream) {
    std::lock_guard<std::shared_mutex> guard(m_lock);
    auto it = m_sessions.find(stream);
    if (it == m_sessions.end()) return nullptr;
    std::shared_ptr<CStreamSession> removed = std::move(it->second);
    m_sessions.erase(it);
    m_changed.notify_all();
    return removed;
}

void SessionRegistry::RemoveIf(int32_t stream, const std::shared_ptr<CStreamSession>& session) {
    std::shared_ptr<CStreamSession> removed;  // destroyed after the lock is let go
    std::lock_guard<std::shared_mutex> guard(m_lock);
    auto it = m_sessions.find(stream);
    if (it == m_sessions.end() || it->second != session) return;
    removed = std::move(it->second);
    m_sessions.erase(it);
    m_changed.notify_all();
}

bool SessionRegistry::Holds(int32_t stream, const std::shared_ptr<CStreamSession>& session) {
    std::shared_lock<std::shared_mutex> shared(m_lock);
    const auto it = m_sessions.find(stream);
    return it != m_sessions.end() && it->second == session;
}

void SessionRegistry::Reissued(int32_t stream) {
    std::shared_ptr<CStreamSession> removed;  // held by its stop as well; never the last reference here
    std::lock_guard<std::shared_mutex> guard(m_lock);
    // Without a stop mark the entry stays, and Insert later returns it as replaced for the caller
    // to end.
    if (m_stopsInProgress.count(stream) == 0) return;
    auto it = m_sessions.find(stream);
    if (it == m_sessions.end()) return;
    removed = std::move(it->second);
    m_sessions.erase(it);
    m_changed.notify_all();
}

std::vector<std::shared_ptr<CStreamSession>> SessionRegistry::RemoveAll() {
    std::lock_guard<std::shared_mutex> guard(m_lock);
    std::vector<std::shared_ptr<CStreamSession>> all;
    for (auto& entry : m_sessions) all.push_back(std::move(entry.second));
    m_sessions.clear();
    m_changed.notify_all();
    return all;
}
