// Describes one operation call (arguments, text arguments, the in-record the
// caller passed) and files it in the journal when the call starts; Finish
// adds the result and writes the trace line.
#pragma once

#include "Journal.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace netsdk {

// Any argument as the journal's integer: pointers by address.
template <typename T>
int64_t Arg(T value) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
    else
        return static_cast<int64_t>(value);
}

class CallRecord {
public:
    CallRecord(int32_t ordinal, std::initializer_list<int64_t> args);

    // A text argument, copied now (null gives an empty text).
    CallRecord& Text(const char* text);
    // A text argument kept in the journal but never traced (passwords).
    CallRecord& SecretText(const char* text);
    // The caller's in-record, copied byte for byte now; at most
    // NETCTL_RECORD_SIZE bytes, nothing for a null pointer.
    CallRecord& Record(const void* data, size_t size);

private:
    friend class OperationCall;
    JournalRecord m_record;
    uint32_t m_secretTexts = 0;  // bit i: text i is secret
};

class OperationCall {
public:
    OperationCall(Journal& journal, CallRecord call);
    OperationCall(const OperationCall&) = delete;
    OperationCall& operator=(const OperationCall&) = delete;

    // Journals and traces the result; returns it.
    int32_t Finish(int32_t result);

private:
    void TraceCall(int32_t result) const;

    Journal& m_journal;
    CallRecord m_call;
    uint64_t m_sequence;
};

}  // namespace netsdk
