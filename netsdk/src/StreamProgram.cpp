/*
 * Strings pieces of media sources together and converts program ticks to source ticks and byte
 * offsets. Append records for each segment the program tick and byte at which it starts, taken
 * from the totals so far, so that a lookup needs only the segment it falls in. Locate does the
 * conversion, and OffsetOfTick and KeyTickAtOrBefore build on it.
 */
#include "StreamProgram.h"

namespace netsdk {

StreamProgram StreamProgram::Endless(std::shared_ptr<const MediaSource> source) {
    StreamProgram program;
    program.m_segments.push_back({std::move(source), 0, kEndless, 0, 0});
    program.m_endless = true;
    return program;
}

void StreamProgram::Append(std::shared_ptr<const MediaSource> source, uint64_t firstTick, uint64_t endTick) {
    if (m_endless || endTick <= firstTick || !source) return;
    // Read before the push, as the totals come from the last segment. After 100 ticks, the run
    // [50, 80) starts at program tick 100 and makes the total 130.
    const uint64_t programTick = TotalTicks();
    const uint64_t programByte = TotalBytes();
    m_segments.push_back({std::move(source), firstTick, endTick, programTick, programByte});
}

uint64_t StreamProgram::TotalTicks() const {
    if (m_endless) return kEndless;
    if (m_segments.empty()) return 0;
    const Segment& last = m_segments.back();
    return last.programTick + (last.endTick - last.firstTick);
}

uint64_t StreamProgram::TotalBytes() const {
    if (m_endless) return kEndless;
    if (m_segments.empty()) return 0;
    return m_segments.back().programByte + SegmentBytes(m_segments.back());
}

uint64_t StreamProgram::SegmentBytes(const Segment& segment) const {
    return segment.source->OffsetOfTick(segment.endTick) - segment.source->OffsetOfTick(segment.firstTick);
}

// With segments starting at 0, 100 and 130, tick 100 lies in the second: a start belongs to its
// own segment.
size_t StreamProgram::SegmentOf(uint64_t tick) const {
    size_t segment = 0;
    while (segment + 1 < m_segments.size() && m_segments[segment + 1].programTick <= tick) ++segment;
    return segment;
}

StreamProgram::Place StreamProgram::Locate(uint64_t tick) const {
    if (m_segments.empty()) return {};
    if (tick >= TotalTicks()) return {m_segments.size() - 1, m_segments.back().endTick};
    const size_t segment = SegmentOf(tick);
    const Segment& s = m_segments[segment];
    return {segment, s.firstTick + (tick - s.programTick)};
}

uint64_t StreamProgram::OffsetOfTick(uint64_t tick) const {
    if (m_segments.empty()) return 0;
    const Place place = Locate(tick);
    const Segment& s = m_segments[place.segment];
    // Source offsets count from the source's start, so the bytes before firstTick are taken off.
    return s.programByte + s.source->OffsetOfTick(place.sourceTick) - s.source->OffsetOfTick(s.firstTick);
}

uint64_t StreamProgram::KeyTickAtOrBefore(uint64_t tick) const {
    if (m_segments.empty() || tick >= TotalTicks()) return TotalTicks();
    const Place place = Locate(tick);
    const Segment& s = m_segments[place.segment];
    // With firstTick 50 at program tick 100, a key at 60 gives 110 and a key at 40 gives 100.
    const uint64_t key = s.source->KeyTickAtOrBefore(place.sourceTick);
    // A segment that starts between key frames starts with its first tick.
    return s.programTick + (key > s.firstTick ? key - s.firstTick : 0);
}

size_t StreamProgram::MaxTickBytes() const {
    size_t most = 0;
    for (const Segment& s : m_segments)
        if (s.source->MaxTickBytes() > most) most = s.source->MaxTickBytes();
    return most;
}

}  // namespace netsdk
