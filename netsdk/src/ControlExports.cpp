// The control interface for tests (NetSDKControl.h).
#include "ExportedApi.h"

#include "CallGuard.h"
#include "DeliveryItem.h"
#include "LibraryCore.h"

#include <cstring>

using namespace netsdk;

namespace {

// The result of the post is dropped here, so a caller does not learn that its lane was out of
// range or that the lanes were stopping.
void Post(int32_t lane, const DeliveryRequest& request) { LibraryCore::Instance().lanes().Post(lane, request); }

}  // namespace

extern "C" {

void NETCTL_Script(const NetScript* script) {
    GuardedVoidCall(__func__, [&] { LibraryCore::Instance().scripts().Add(script); });
}

void NETCTL_ScriptResult(int32_t ordinal, int32_t result, int32_t times) {
    // Zeroed first, so that fields not set below do not carry stack garbage into the script.
    NetScript script{};
    script.ordinal = ordinal;
    script.command = NETCTL_ANY_COMMAND;
    script.times = times;
    script.result = result;
    // Goes through the exported function and so relies on its guard; a failure is traced under
    // that function's name.
    NETCTL_Script(&script);
}

void NETCTL_ClearScripts(void) {
    GuardedVoidCall(__func__, [] { LibraryCore::Instance().scripts().Clear(); });
}

int32_t NETCTL_JournalCount(void) {
    // An exception also gives 0, which a caller cannot tell from an empty journal.
    return GuardedCall(__func__, [] { return LibraryCore::Instance().journal().Count(); });
}

int32_t NETCTL_JournalGet(int32_t index, NetJournalEntry* entry) {
    return GuardedCall(__func__, [&] {
        // `entry` is tested before it is dereferenced as the reference that Get takes; null gives
        // 0, as does an index that Get refuses.
        return entry != nullptr && LibraryCore::Instance().journal().Get(index, *entry) ? 1 : 0;
    });
}

int32_t NETCTL_JournalCountOf(int32_t ordinal) {
    return GuardedCall(__func__, [&] { return LibraryCore::Instance().journal().CountOf(ordinal); });
}

int32_t NETCTL_JournalLast(int32_t ordinal, NetJournalEntry* entry) {
    return GuardedCall(__func__, [&] {
        return entry != nullptr && LibraryCore::Instance().journal().Last(ordinal, *entry) ? 1 : 0;
    });
}

void NETCTL_JournalClear(void) {
    GuardedVoidCall(__func__, [] { LibraryCore::Instance().journal().Clear(); });
}

void NETCTL_DeliverDisconnect(int32_t lane, int32_t login, const char* address, int32_t port) {
    GuardedVoidCall(__func__, [&] {
        DeliveryRequest request;
        request.kind = DeliveryKind::Disconnect;
        request.target = login;
        request.value = port;
        request.data = address;
        request.length = address ? static_cast<uint32_t>(std::strlen(address) + 1) : 0;
        Post(lane, request);
    });
}

void NETCTL_DeliverMessage(int32_t lane, int32_t login, const void* record, uint32_t length) {
    GuardedVoidCall(__func__, [&] {
        DeliveryRequest request;
        request.kind = DeliveryKind::Message;
        request.target = login;
        request.data = record;
        // With a null record the caller's length is ignored, and the callback sees null with
        // length 0.
        request.length = record ? length : 0;
        Post(lane, request);
    });
}

void NETCTL_DeliverStreamData(int32_t lane, int32_t stream, int32_t dataType, const void* data, uint32_t length) {
    GuardedVoidCall(__func__, [&] {
        DeliveryRequest request;
        request.kind = DeliveryKind::StreamData;
        request.target = stream;
        request.value = dataType;
        request.data = data;
        // Null and empty stay distinct: a non-null pointer with length 0 arrives as a non-null
        // pointer with length 0.
        request.length = data ? length : 0;
        Post(lane, request);
    });
}

void NETCTL_DeliverStreamPos(int32_t lane, int32_t stream, uint32_t total, uint32_t done) {
    // The position travels in the request's own fields; `data` stays null, so there is no payload
    // to copy.
    GuardedVoidCall(__func__, [&] {
        DeliveryRequest request;
        request.kind = DeliveryKind::StreamPos;
        request.target = stream;
        request.total = total;
        request.done = done;
        Post(lane, request);
    });
}

int32_t NETCTL_WaitIdle(int32_t timeoutMs) {
    // On a thread bound to a delivery slot the answer is 0 at once, without using up the timeout.
    return GuardedCall(__func__, [&] {
        // Inside a delivery the lanes can never be idle.
        if (DeliveryTargets::CurrentSlot() != InFlightSlots::kNoSlot) return 0;
        return LibraryCore::Instance().lanes().WaitIdle(timeoutMs) ? 1 : 0;
    });
}

int32_t NETCTL_LoadDeviceFile(const char* path) {
    return GuardedCall(__func__, [&] { return LibraryCore::Instance().devices().LoadFile(path); });
}

void NETCTL_Reset(void) {
    GuardedVoidCall(__func__, [] { LibraryCore::Instance().Reset(); });
}

int32_t NETCTL_WaitingCalls(void) {
    // Counts the calls blocked until a running callback ends, so a test can see that a call has
    // really begun to wait before it lets the callback return.
    return GuardedCall(__func__, [] { return LibraryCore::Instance().targets().WaitingCalls(); });
}

}  // extern "C"
