// One parser instance: takes chunks of a device stream and hands out its
// frames in stream order (see StreamReaderModule.h for the contract).
//
// Frames wholly inside a chunk are returned in place. A frame that began in
// an earlier chunk lives in a carry buffer: the incomplete tail of every chunk
// is copied before InputData returns, and the next chunk completes it. The
// carry is scanned as if it were joined to the new chunk, so the frames found
// do not depend on where the stream was cut.
#pragma once

#include "CarryBuffer.h"
#include "FrameInfo.h"

#include <StreamReaderModule.h>

#include <cstddef>
#include <cstdint>

class StreamParser {
public:
    explicit StreamParser(bool deliverInfoFrames);

    // Throws std::bad_alloc when a straddling frame cannot be buffered.
    void InputData(const uint8_t* data, size_t length);
    ParserFrame* GetNextFrame();
    ParserFrame* GetNextKeyFrame();
    void Reset();
    int32_t StreamType() const { return m_streamType; }

private:
    // Facts of the latest I frame, carried by the video frames after it.
    struct VideoFacts {
        uint32_t frameRate = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t timeStamp = 0;
    };
    // A complete frame found in the carry, handed out before the chunk's own.
    struct ReadyFrame {
        const uint8_t* start = nullptr;
        FrameInfo info;
    };

    size_t ResolveCarry();
    size_t GatherHeader(const CarryBuffer& carry, size_t pos, uint8_t* out) const;
    void AddReady(const uint8_t* start, const FrameInfo& info);
    size_t WalkChunk(size_t from);
    void KeepTail(size_t tail);
    void Learn(const FrameInfo& info);
    bool NextFrame(const uint8_t*& start, FrameInfo& info);
    ParserFrame* Fill(const uint8_t* start, const FrameInfo& info);

    const bool m_deliverInfoFrames;

    // The current chunk (the caller's memory) and the scan position in it;
    // frames start only before m_chunkLimit, where the copied tail begins.
    const uint8_t* m_chunk = nullptr;
    size_t m_chunkLength = 0;
    size_t m_chunkPos = 0;
    size_t m_chunkLimit = 0;

    // Two carry buffers: one may hold a completed frame of this chunk while
    // the other takes the chunk's tail. m_carryIndex names the one that holds
    // the tail for the next chunk.
    CarryBuffer m_carry[2];
    int m_carryIndex = 0;
    bool m_carryHoldsReady = false;  // m_carry[m_carryIndex] is a ready frame
    // A short frame found wholly inside a carried header prefix (at most one
    // fits: a prefix is shorter than a header).
    uint8_t m_shortFrame[STREAM_FORMAT_MAX_HEADER_LENGTH] = {};
    ReadyFrame m_ready[2];
    int m_readyCount = 0;
    int m_readyNext = 0;

    VideoFacts m_walkFacts;   // as of the end of all complete frames input
    VideoFacts m_emitFacts;   // as of the frames handed out so far
    int32_t m_streamType = 0;
    ParserFrame m_frame{};
};
