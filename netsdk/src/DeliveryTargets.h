// Where deliveries go (the library's callbacks and the open streams) and which
// deliveries are running. A delivery looks its target up and marks itself as
// running in one step, so a call that withdraws a target and then waits sees
// every delivery that found it, and no later one finds it.
#pragma once

#include "DeliveryItem.h"
#include "InFlightSlots.h"
#include "StreamTable.h"

#include <NetSDK.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace netsdk {

class LoginTable;

// The callback a delivery calls and its user value, copied out under the lock.
struct ResolvedDelivery {
    NetDisconnectCallback onDisconnect = nullptr;
    NetMessageCallback onMessage = nullptr;
    NetStreamDataCallback onData = nullptr;
    NetStreamRecordCallback onRecord = nullptr;
    NetStreamPosCallback onPos = nullptr;
    void* user = nullptr;
};

class DeliveryTargets {
public:
    explicit DeliveryTargets(const LoginTable& logins);

    // ---- Registrations (client threads) ----
    void SetDisconnectCallback(NetDisconnectCallback callback, void* user);
    void SetMessageCallback(NetMessageCallback callback, void* user);
    void PutStream(int32_t stream, const StreamRecord& record);
    // Files the stream unless the handle is taken; true when filed.
    bool PutNewStream(int32_t stream, const StreamRecord& record);
    // False unless `stream` is an open live stream.
    bool SetLiveDataCallback(int32_t stream, NetStreamDataCallback callback, void* user);
    // Forgets every callback and stream; does not wait.
    void ForgetAll();

    // Removes the stream if it is of `family`, without waiting; true when
    // removed. No delivery finds it afterwards.
    bool RemoveStream(int32_t stream, StreamFamily family);

    // ---- Ending deliveries: each waits for the deliveries in progress ----
    // Waits for the deliveries to the stream's handle.
    void WaitForStream(int32_t stream);
    // Withdraws the live data callback if it is (callback, user); true when withdrawn.
    bool WithdrawLiveDataCallback(int32_t stream, NetStreamDataCallback callback, void* user);
    // Waits for the login's message deliveries (the log-out has retired the handle).
    void WaitForMessages(int32_t login);
    // Waits for every delivery.
    void WaitForAll();
    // Number of calls now waiting for deliveries to return.
    int32_t WaitingCalls() const;

    // ---- Delivering threads ----
    // A lane's slot, or a simulated stream's (InFlightSlots: kNoSlot when
    // none is free).
    int AcquireSlot(bool forStream);
    void ReleaseSlot(int slot);
    // Makes `slot` the calling thread's own for the marker "inside a delivery".
    static void BindCurrentThread(int slot);
    static int CurrentSlot();
    // Finds the item's target; if it is there, copies its callback into
    // `resolved`, marks the delivery as running on `slot` and returns true.
    bool Begin(int slot, const DeliveryItem& item, ResolvedDelivery& resolved);
    void End(int slot);
    // For deliveries that are not queued (the simulated streams): finds the
    // filed stream; if it is there, with `serial`, copies its record, marks a
    // delivery to it as running on `slot` and returns true (End then ends it).
    bool BeginStream(int slot, int32_t stream, uint64_t serial, StreamRecord& record);

private:
    bool Resolve(const DeliveryItem& item, ResolvedDelivery& resolved, TargetKey& key);
    void WaitFor(WaitTarget target);

    const LoginTable& m_logins;

    // Guards every registration, the slots and the waiting count, so that
    // finding a target and marking the delivery as running happen together
    // (lock order: this, then the login table's lock).
    mutable std::mutex m_lock;
    std::condition_variable m_deliveryEnded;
    NetDisconnectCallback m_onDisconnect = nullptr;
    void* m_disconnectUser = nullptr;
    NetMessageCallback m_onMessage = nullptr;
    void* m_messageUser = nullptr;
    StreamTable m_streams;
    InFlightSlots m_slots;
    int32_t m_waitingCalls = 0;
};

}  // namespace netsdk
