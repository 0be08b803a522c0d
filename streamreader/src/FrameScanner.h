// Finds frames of the device stream format in a run of bytes, skipping
// garbage: a position counts as a frame start only where a valid header is.
#pragma once

#include "FrameInfo.h"

#include <cstddef>
#include <cstdint>

struct ScanHit {
    enum Outcome {
        Frame,    // a complete frame (header and payload) at `start`
        Partial,  // something that may be a frame at `start` runs past the end
        Nothing,  // no frame start at all from the scan's start on
    };
    Outcome outcome = Nothing;
    size_t start = 0;
    FrameInfo info;  // set for Frame, and for Partial once the header is whole
};

// Scans data[from, length) for the first frame or possible frame start.
ScanHit FindFrame(const uint8_t* data, size_t length, size_t from);

// Position of the first byte at or after `from` that could begin a start
// code, or `length` when there is none.
size_t FindStartByte(const uint8_t* data, size_t length, size_t from);
