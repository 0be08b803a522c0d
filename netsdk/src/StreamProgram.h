// What a simulated stream plays: pieces of media sources one after another,
// each a run of ticks, or one source without end (live). Ticks and byte
// offsets count from the start of the program.
#pragma once

#include "MediaSource.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace netsdk {

class StreamProgram {
public:
    static constexpr uint64_t kEndless = std::numeric_limits<uint64_t>::max();

    struct Place {
        size_t segment = 0;
        uint64_t sourceTick = 0;
    };

    // The source's ticks from 0 on, without end.
    static StreamProgram Endless(std::shared_ptr<const MediaSource> source);

    // Appends the source's ticks [firstTick, endTick); an empty run is ignored.
    void Append(std::shared_ptr<const MediaSource> source, uint64_t firstTick, uint64_t endTick);

    bool Empty() const { return m_segments.empty(); }
    bool IsEndless() const { return m_endless; }
    uint64_t TotalTicks() const;
    uint64_t TotalBytes() const;

    // Where program tick `tick` lies; at or past the end: the end of the last segment.
    Place Locate(uint64_t tick) const;
    // Byte offset of program tick `tick` (the total at or past the end).
    uint64_t OffsetOfTick(uint64_t tick) const;
    // The latest tick at or before `tick` that carries an I frame (the end stays the end).
    uint64_t KeyTickAtOrBefore(uint64_t tick) const;

    // Segment access for readers.
    size_t SegmentCount() const { return m_segments.size(); }
    const MediaSource& Source(size_t segment) const { return *m_segments[segment].source; }
    uint64_t SegmentEndTick(size_t segment) const { return m_segments[segment].endTick; }
    uint64_t SegmentFirstProgramTick(size_t segment) const { return m_segments[segment].programTick; }
    size_t MaxTickBytes() const;

private:
    struct Segment {
        std::shared_ptr<const MediaSource> source;
        uint64_t firstTick;    // source ticks [firstTick, endTick)
        uint64_t endTick;
        uint64_t programTick;  // program tick of firstTick
        uint64_t programByte;  // program offset of firstTick
    };

    uint64_t SegmentBytes(const Segment& segment) const;
    size_t SegmentOf(uint64_t tick) const;

    std::vector<Segment> m_segments;
    bool m_endless = false;
};

}  // namespace netsdk
