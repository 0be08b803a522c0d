#include "media/SessionRegistry.h"

#include "media/CStreamSession.h"

namespace {

// Set while this thread runs a start operation.
thread_local int t_startsOnThisThread = 0;

}  // namespace

SessionRegistry::StartGuard::StartGuard(SessionRegistry& registry) : m_registry(&registry) {
    m_registry->BeginStart();
}

SessionRegistry::StartGuard::~StartGuard() { End(); }

void SessionRegistry::StartGuard::End() {
    if (m_registry == nullptr) return;
    m_registry->EndStart();
    m_registry = nullptr;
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

std::shared_ptr<CStreamSession> SessionRegistry::Find(int32_t stream) {
    {
        std::shared_lock<std::shared_mutex> shared(m_lock);
        auto it = m_sessions.find(stream);
        if (it != m_sessions.end()) return it->second;
        if (m_startsInProgress == 0 || t_startsOnThisThread > 0) return nullptr;
    }
    // A start is in progress: wait for its session (the wait looks again
    // first, as the state may have changed in between).
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_changed.wait_for(lock, kStartWait,
                       [&] { return m_startsInProgress == 0 || m_sessions.count(stream) != 0; });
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
    return removed;
}

void SessionRegistry::RemoveIf(int32_t stream, const std::shared_ptr<CStreamSession>& session) {
    std::shared_ptr<CStreamSession> removed;  // destroyed after the lock is let go
    std::lock_guard<std::shared_mutex> guard(m_lock);
    auto it = m_sessions.find(stream);
    if (it == m_sessions.end() || it->second != session) return;
    removed = std::move(it->second);
    m_sessions.erase(it);
}

std::vector<std::shared_ptr<CStreamSession>> SessionRegistry::RemoveAll() {
    std::lock_guard<std::shared_mutex> guard(m_lock);
    std::vector<std::shared_ptr<CStreamSession>> all;
    for (auto& entry : m_sessions) all.push_back(std::move(entry.second));
    m_sessions.clear();
    return all;
}
