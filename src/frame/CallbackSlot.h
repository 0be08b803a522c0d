// One replaceable client callback with its user value.
//
// A delivery takes a Call from the slot, which copies the callback and counts
// it as running, and invokes it with no lock held. Set replaces the callback
// and then waits until no call of a replaced callback runs, unless it is made
// from inside a client callback (which might be one of those calls).
#pragma once

#include "frame/ClientCall.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

template <typename Fn>
class CallbackSlot {
public:
    class Call {
    public:
        Call(CallbackSlot& slot) : m_slot(slot) { m_slot.Enter(*this); }
        ~Call() { m_slot.Leave(*this); }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

        explicit operator bool() const { return m_fn != nullptr; }
        template <typename... Args>
        void operator()(Args&&... args) const {
            clientcall::Invoke(m_fn, std::forward<Args>(args)..., m_user);
        }

    private:
        friend class CallbackSlot;
        CallbackSlot& m_slot;
        Fn m_fn = nullptr;
        void* m_user = nullptr;
        uint64_t m_generation = 0;
    };

    void Set(Fn fn, void* user) {
        std::unique_lock<std::mutex> lock(m_lock);
        const uint64_t replaced = m_generation++;
        m_fn = fn;
        m_user = user;
        if (clientcall::InsideClientCallback()) return;
        m_idle.wait(lock, [&] { return m_running.empty() || m_running.begin()->first > replaced; });
    }

private:
    void Enter(Call& call) {
        std::lock_guard<std::mutex> guard(m_lock);
        call.m_fn = m_fn;
        call.m_user = m_user;
        call.m_generation = m_generation;
        if (call.m_fn != nullptr) ++m_running[call.m_generation];
    }

    void Leave(Call& call) {
        if (call.m_fn == nullptr) return;
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_running.find(call.m_generation);
        if (--it->second == 0) {
            m_running.erase(it);
            m_idle.notify_all();
        }
    }

    std::mutex m_lock;  // guards every field below; never held while the callback runs
    std::condition_variable m_idle;  // signalled when a generation has no running call left
    Fn m_fn = nullptr;
    void* m_user = nullptr;
    uint64_t m_generation = 0;                // bumped by every Set
    std::map<uint64_t, int> m_running;        // generation -> calls running
};
