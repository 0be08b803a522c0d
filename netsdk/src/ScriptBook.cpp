/*
 * Keeps scripted answers in two lists, one for scripts with a limited number of uses and one for
 * those that stay. Add sorts each script into its list, and Take looks for a match and returns a
 * copy of its answer, which the caller then applies with CopyOut and WriteCount. Both lists are
 * only touched under m_lock.
 */
#include "ScriptBook.h"

#include "Ordinals.h"

#include <algorithm>
#include <cstring>

namespace netsdk {

void ScriptAnswer::CopyOut(void* dest, size_t capacity) const {
    if (!hasOut || dest == nullptr) return;
    const size_t size = std::min(out.size(), capacity);
    // An empty vector may have a null data pointer, which memcpy must not get even for size 0.
    if (size > 0) std::memcpy(dest, out.data(), size);
}

void ScriptAnswer::WriteCount(int32_t* dest) const {
    if (hasOutCount && dest != nullptr) *dest = outCount;
}

bool ScriptBook::Entry::Matches(int32_t callOrdinal, int32_t callCommand) const {
    if (ordinal != callOrdinal) return false;
    // The command matters only for operations that take one; for the others a script matches
    // whatever command it names.
    return command == NETCTL_ANY_COMMAND || !TakesCommand(ordinal) || command == callCommand;
}

void ScriptBook::Add(const NetScript* script) {
    if (script == nullptr || !IsOperation(script->ordinal)) return;
    if (script->times != NETCTL_FOREVER && script->times <= 0) return;

    Entry entry{script->ordinal, script->command, script->times, {}};
    entry.answer.result = script->result;
    if (script->out != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(script->out);
        entry.answer.hasOut = true;
        // Copies the record, so the caller's buffer is not needed after Add returns.
        entry.answer.out.assign(bytes, bytes + script->outSize);
    }
    entry.answer.hasOutCount = script->hasOutCount != 0;
    entry.answer.outCount = script->outCount;

    std::lock_guard<std::mutex> guard(m_lock);
    (entry.remaining == NETCTL_FOREVER ? m_standing : m_counted).push_back(std::move(entry));
}

std::optional<ScriptAnswer> ScriptBook::Take(int32_t ordinal, int32_t command) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto counted = std::find_if(m_counted.begin(), m_counted.end(),
                                      [&](const Entry& e) { return e.Matches(ordinal, command); });
    if (counted != m_counted.end()) {
        // Copied before erase destroys the entry. A script with two uses answers twice and is
        // removed on the second.
        ScriptAnswer answer = counted->answer;
        if (--counted->remaining == 0) m_counted.erase(counted);
        return answer;
    }
    // Searched from the back, so a newer standing script hides older ones that match the same
    // call. Its use is not counted.
    const auto standing = std::find_if(m_standing.rbegin(), m_standing.rend(),
                                       [&](const Entry& e) { return e.Matches(ordinal, command); });
    if (standing != m_standing.rend()) return standing->answer;
    return std::nullopt;
}

void ScriptBook::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_counted.clear();
    m_standing.clear();
}

}  // namespace netsdk
