/*
 * Builds the journal entry of one call and completes it with the result. A CallRecord is filled
 * through chained Text, SecretText and Record calls, each cut to the journal's limits, and then
 * moves into an OperationCall, whose constructor appends the entry. The sequence number from
 * Append ties the later result and the trace line to that entry.
 */
#include "OperationCall.h"

#include "Ordinals.h"
#include "Trace.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>

namespace netsdk {

CallRecord::CallRecord(int32_t ordinal, std::initializer_list<int64_t> args) {
    m_record.ordinal = ordinal;
    const size_t count = std::min<size_t>(args.size(), NETCTL_MAX_ARGS);
    std::copy_n(args.begin(), count, m_record.args.begin());
    m_record.argCount = static_cast<int32_t>(count);
}

CallRecord& CallRecord::Text(const char* text) {
    if (m_record.texts.size() >= NETCTL_MAX_TEXTS) return *this;
    // Leaves room for a terminator within NETCTL_TEXT_SIZE, and strnlen stops there even if the
    // text has none.
    const size_t length = text ? strnlen(text, NETCTL_TEXT_SIZE - 1) : 0;
    m_record.texts.emplace_back(text ? text : "", length);
    return *this;
}

CallRecord& CallRecord::SecretText(const char* text) {
    // Must run before Text appends, while the size still equals the coming text's index: with one
    // text stored, bit 1 is set.
    m_secretTexts |= 1u << m_record.texts.size();
    return Text(text);
}

CallRecord& CallRecord::Record(const void* data, size_t size) {
    if (data == nullptr) return *this;
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_record.record.assign(bytes, bytes + std::min<size_t>(size, NETCTL_RECORD_SIZE));
    return *this;
}

// Members initialise in declaration order, so m_journal and m_call are ready when Append needs
// them.
OperationCall::OperationCall(Journal& journal, CallRecord call)
    : m_journal(journal), m_call(std::move(call)), m_sequence(m_journal.Append(m_call.m_record)) {}

int32_t OperationCall::Finish(int32_t result) {
    m_journal.SetResult(m_sequence, result);
    if (trace::Enabled()) TraceCall(result);
    return result;
}

void OperationCall::TraceCall(int32_t result) const {
    const JournalRecord& record = m_call.m_record;
    std::string line;
    char part[64];
    for (int32_t i = 0; i < record.argCount; ++i) {
        std::snprintf(part, sizeof part, "%s%" PRId64, i ? ", " : "", record.args[static_cast<size_t>(i)]);
        line += part;
    }
    line += ")";
    for (size_t i = 0; i < record.texts.size(); ++i) {
        const bool secret = (m_call.m_secretTexts >> i) & 1u;
        line += " '";
        line += secret ? "***" : record.texts[i];
        line += "'";
    }
    trace::Line("#%" PRIu64 " %s(%s -> %d", m_sequence, OperationName(record.ordinal), line.c_str(), result);
}

}  // namespace netsdk
