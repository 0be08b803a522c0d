// What the tests through the adapter make of its stream callbacks: the
// header and payload calls of each frame joined back into the device stream
// format, and the video pictures in it.
#pragma once

#include "RigSupport.h"
#include "RtpPacketizer.h"
#include "netsdk/ParsedStream.h"

#include <pexa_adapter.h>

namespace standardtest {

// The adapter hands each frame on in two calls, its header block (byte 3
// the adapter's kind code) and its payload: joined back into the stream
// format, with the device's kind bytes.
inline void PEXA_CALL Collect(int32_t stream, int32_t, const uint8_t* data, uint32_t length, void* user) {
    auto* sink = static_cast<StreamBytes*>(user);
    {
        std::lock_guard<std::mutex> guard(sink->lock);
        const size_t at = sink->bytes.size();
        sink->bytes.insert(sink->bytes.end(), data, data + length);
        if (sink->calls++ % 2 == 0 && length >= 8) {
            uint8_t& kind = sink->bytes[at + 3];
            kind = kind == 0xFD ? STREAM_FORMAT_KIND_I_FRAME : kind == 0xFC ? STREAM_FORMAT_KIND_P_FRAME
                                                                             : STREAM_FORMAT_KIND_AUDIO;
        }
    }
    if (sink->inside) sink->inside(stream);
}

inline std::vector<std::vector<Nal>> VideoPictures(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<Nal>> pictures;
    for (const auto& frame : netsdktest::ParseStream(bytes))
        if (frame.kind == STREAM_TYPE_VIDEO) pictures.push_back(NalsOf(frame.payload.data(), frame.payload.size()));
    return pictures;
}

}  // namespace standardtest
