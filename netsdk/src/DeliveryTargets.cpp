/*
 * Keeps the callbacks and the record of running deliveries under one lock. A delivery thread
 * acquires a slot and binds it to itself; Begin or BeginStream then looks up the target and enters
 * it in the slot, and End leaves it. To retire a target, remove it first and wait second: once it
 * is gone no new delivery to it can begin, so the wait has only running ones to outlast. The lock
 * is free again when Begin returns, so callbacks may call into this class.
 */
#include "DeliveryTargets.h"

#include "LoginTable.h"

namespace netsdk {

namespace {
// Stays kNoSlot on threads that deliver nothing, which is how WaitFor tells an outside caller from
// a callback.
thread_local int t_slot = InFlightSlots::kNoSlot;
}  // namespace

DeliveryTargets::DeliveryTargets(const LoginTable& logins) : m_logins(logins) {}

void DeliveryTargets::SetDisconnectCallback(NetDisconnectCallback callback, void* user) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_onDisconnect = callback;
    m_disconnectUser = user;
}

void DeliveryTargets::SetMessageCallback(NetMessageCallback callback, void* user) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_onMessage = callback;
    m_messageUser = user;
}

void DeliveryTargets::PutStream(int32_t stream, const StreamRecord& record) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_streams.Put(stream, record);
}

bool DeliveryTargets::PutNewStream(int32_t stream, const StreamRecord& record) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Looked up and filed under one hold of the lock, so two threads cannot both claim the handle.
    if (m_streams.Find(stream) != nullptr) return false;
    m_streams.Put(stream, record);
    return true;
}

bool DeliveryTargets::SetLiveDataCallback(int32_t stream, NetStreamDataCallback callback, void* user) {
    std::lock_guard<std::mutex> guard(m_lock);
    StreamRecord* record = m_streams.Find(stream);
    if (record == nullptr || record->kind != StreamKind::Live) return false;
    // The callback and its user pointer change together under the lock, so a delivery cannot pair
    // a new callback with an old pointer.
    record->onData = callback;
    record->dataUser = user;
    return true;
}

void DeliveryTargets::ForgetAll() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_onDisconnect = nullptr;
    m_disconnectUser = nullptr;
    m_onMessage = nullptr;
    m_messageUser = nullptr;
    m_streams.Clear();
}

// Does not wait: a callback for the stream may still be running on return, which is what
// WaitForStream is for.
bool DeliveryTargets::RemoveStream(int32_t stream, StreamFamily family) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_streams.Remove(stream, family);
}

void DeliveryTargets::WaitForStream(int32_t stream) { WaitFor({false, targetkey::Stream(stream)}); }

bool DeliveryTargets::WithdrawLiveDataCallback(int32_t stream, NetStreamDataCallback callback, void* user) {
    bool withdrawn = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        StreamRecord* record = m_streams.Find(stream);
        // Both the callback and its user pointer must match, so a callback set by someone else in
        // the meantime stays in place.
        if (record != nullptr && record->kind == StreamKind::Live && record->onData == callback &&
            record->dataUser == user) {
            record->onData = nullptr;
            record->dataUser = nullptr;
            withdrawn = true;
        }
    }
    // Called after the block above has released m_lock, which WaitFor takes itself. It waits even
    // when nothing was withdrawn, as a delivery that began earlier may still be running.
    WaitFor({false, targetkey::Stream(stream)});
    return withdrawn;
}

void DeliveryTargets::WaitForMessages(int32_t login) { WaitFor({false, targetkey::Message(login)}); }

void DeliveryTargets::WaitForAll() { WaitFor({true, 0}); }

int32_t DeliveryTargets::WaitingCalls() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_waitingCalls;
}

void DeliveryTargets::WaitFor(WaitTarget target) {
    std::unique_lock<std::mutex> lock(m_lock);
    const int self = t_slot;
    if (!m_slots.MustWait(self, target)) return;
    ++m_waitingCalls;
    // Files the wait under the caller's own slot for the other waiters to see. If the callback on
    // slot 0 waits for slot 1's target while slot 1 waits for slot 0's, neither could end by
    // itself.
    if (self != InFlightSlots::kNoSlot) m_slots.BeginWait(self, target);
    // Waiters inside deliveries look again: this wait may close a cycle.
    m_deliveryEnded.notify_all();
    m_deliveryEnded.wait(lock, [&] { return !m_slots.MustWait(self, target); });
    if (self != InFlightSlots::kNoSlot) m_slots.EndWait(self);
    --m_waitingCalls;
    // The end of this wait changes what the slots record, so the remaining waiters must check
    // their condition again.
    m_deliveryEnded.notify_all();
}

int DeliveryTargets::AcquireSlot(bool forStream) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_slots.Acquire(forStream ? InFlightSlots::kFirstStreamSlot : 0);
}

void DeliveryTargets::ReleaseSlot(int slot) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_slots.Release(slot);
}

void DeliveryTargets::BindCurrentThread(int slot) { t_slot = slot; }

int DeliveryTargets::CurrentSlot() { return t_slot; }

// Lookup and Enter share one hold of the lock. Were it released between them, a thread could
// remove the target, find nothing running and return, and the callback would still be called
// afterwards. On false the slot is untouched and End must not follow.
bool DeliveryTargets::Begin(int slot, const DeliveryItem& item, ResolvedDelivery& resolved) {
    std::lock_guard<std::mutex> guard(m_lock);
    TargetKey key = 0;
    if (!Resolve(item, resolved, key)) return false;
    m_slots.Enter(slot, key);
    return true;
}

bool DeliveryTargets::BeginStream(int slot, int32_t stream, uint64_t serial, StreamRecord& record) {
    std::lock_guard<std::mutex> guard(m_lock);
    const StreamRecord* filed = m_streams.Find(stream);
    // The serial tells apart streams that used the same handle: a caller with handle 3 and serial
    // 7 is refused once handle 3 is filed with serial 8.
    if (filed == nullptr || filed->serial != serial) return false;
    // The caller works from a copy, so the filed record may be changed or removed while the
    // callback runs.
    record = *filed;
    m_slots.Enter(slot, targetkey::Stream(stream));
    return true;
}

void DeliveryTargets::End(int slot) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_slots.Leave(slot);
    // The count changes only under this lock, so skipping the notification at 0 cannot miss a
    // waiter.
    if (m_waitingCalls > 0) m_deliveryEnded.notify_all();
}

// Reads the callbacks and streams without locking, so the caller must hold m_lock. `key` names
// what a waiter would wait for.
bool DeliveryTargets::Resolve(const DeliveryItem& item, ResolvedDelivery& resolved, TargetKey& key) {
    switch (item.kind) {
    case DeliveryKind::Disconnect:
        resolved.onDisconnect = m_onDisconnect;
        resolved.user = m_disconnectUser;
        // One key serves the disconnects of all logins, whereas messages are keyed by login.
        key = targetkey::Disconnect();
        return m_onDisconnect != nullptr;
    case DeliveryKind::Message:
        // Messages go to any handle the test names, except one logged out.
        if (m_onMessage == nullptr || m_logins.IsRetired(item.target)) return false;
        resolved.onMessage = m_onMessage;
        resolved.user = m_messageUser;
        key = targetkey::Message(item.target);
        return true;
    case DeliveryKind::StreamData: {
        const StreamRecord* record = m_streams.Find(item.target);
        if (record == nullptr) return false;
        resolved.onRecord = record->onRecord;
        // The record callback wins when both are set, and the user pointer follows the same
        // choice.
        resolved.onData = record->onRecord ? nullptr : record->onData;
        resolved.user = record->onRecord ? record->recordUser : record->dataUser;
        key = targetkey::Stream(item.target);
        return resolved.onRecord != nullptr || resolved.onData != nullptr;
    }
    case DeliveryKind::StreamPos: {
        const StreamRecord* record = m_streams.Find(item.target);
        if (record == nullptr || record->onPos == nullptr) return false;
        resolved.onPos = record->onPos;
        resolved.user = record->posUser;
        key = targetkey::Stream(item.target);
        return true;
    }
    }
    // Reached only by a kind outside the enumerators, which is refused like a missing target.
    return false;
}

}  // namespace netsdk
