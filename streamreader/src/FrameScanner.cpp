/*
 * Jumps between candidate start bytes with memchr and lets CheckHeader judge each one, so garbage
 * costs one header check per candidate. FindFrame keeps no state: callers resume by passing the
 * end of the last frame as the next start.
 */
#include "FrameScanner.h"

#include "HeaderDecoder.h"

#include <StreamReaderModule.h>

#include <cstring>

size_t FindStartByte(const uint8_t* data, size_t length, size_t from) {
    if (from >= length) return length;
    const void* hit = std::memchr(data + from, STREAM_FORMAT_START_CODE_0, length - from);
    return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - data) : length;
}

ScanHit FindFrame(const uint8_t* data, size_t length, size_t from) {
    ScanHit hit;
    for (size_t pos = FindStartByte(data, length, from); pos < length;
         pos = FindStartByte(data, length, pos + 1)) {
        const size_t available = length - pos;
        switch (CheckHeader(data + pos, available, hit.info)) {
        case HeaderCheck::Invalid:
            // Continues the for loop, not the switch. The scan resumes one byte on, so a real
            // header inside a rejected one is still found.
            continue;
        case HeaderCheck::NeedMore:
            hit.outcome = ScanHit::Partial;
            hit.start = pos;
            return hit;
        case HeaderCheck::Valid:
            hit.outcome = available >= hit.info.TotalLength() ? ScanHit::Frame : ScanHit::Partial;
            hit.start = pos;
            return hit;
        }
    }
    hit.outcome = ScanHit::Nothing;
    hit.start = length;
    return hit;
}
