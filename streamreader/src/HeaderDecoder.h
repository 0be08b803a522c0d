// Decodes and checks one frame header of the device stream format
// (StreamReaderModule.h), possibly from an incomplete run of bytes.
#pragma once

#include "FrameInfo.h"

#include <cstddef>
#include <cstdint>

enum class HeaderCheck {
    Valid,     // a complete, well-formed header; `info` is filled
    NeedMore,  // a plausible start of a header that needs more bytes
    Invalid,   // not a header: garbage
};

// Checks the header that would start at `bytes`, of which `available` bytes
// are present.
HeaderCheck CheckHeader(const uint8_t* bytes, size_t available, FrameInfo& info);

// How many bytes the header starting with `bytes` needs before CheckHeader
// can decide: 4 while the kind is not known, then the header's length.
size_t HeaderBytesWanted(const uint8_t* bytes, size_t available);
