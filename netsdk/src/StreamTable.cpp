/*
 * Maps stream handles to their records; each lookup and removal goes by handle.
 */
#include "StreamTable.h"

namespace netsdk {

// Playback and Download both match Recorded: for Download the two comparisons are false == false,
// so the result is true.
bool StreamRecord::BelongsTo(StreamFamily family) const {
    return (kind == StreamKind::Live) == (family == StreamFamily::Live);
}

void StreamTable::Put(int32_t stream, const StreamRecord& record) { m_streams[stream] = record; }

// The pointer holds until that entry is removed or the table cleared.
StreamRecord* StreamTable::Find(int32_t stream) {
    const auto found = m_streams.find(stream);
    return found == m_streams.end() ? nullptr : &found->second;
}

bool StreamTable::Remove(int32_t stream, StreamFamily family) {
    const auto found = m_streams.find(stream);
    if (found == m_streams.end() || !found->second.BelongsTo(family)) return false;
    m_streams.erase(found);
    return true;
}

void StreamTable::Clear() { m_streams.clear(); }

}  // namespace netsdk
