// What an RTSP server sends over its connection: responses and interleaved
// frames in pieces, and the session descriptions of the responses.
#include "FuzzInput.h"
#include "RtspStreamReader.h"
#include "Sdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzinput::ByteReader reader(data, size);
    const size_t step = 1 + reader.Take<uint16_t>() % 4096;
    const uint8_t* wire = data + std::min<size_t>(size, 2);
    const size_t length = size - std::min<size_t>(size, 2);
    standard::RtspStreamReader rtsp;
    size_t at = 0;
    for (int guard = 0; guard < 100000; ++guard) {
        const auto item = rtsp.Next();
        if (item == standard::RtspStreamReader::Item::kFailed) break;
        if (item == standard::RtspStreamReader::Item::kNeedMore) {
            if (at >= length) break;
            const size_t taken = rtsp.Feed(wire + at, std::min(step, length - at));
            if (taken == 0) break;
            at += taken;
            continue;
        }
        if (item == standard::RtspStreamReader::Item::kResponse) {
            const auto sdp = standard::ParseSdp(rtsp.body());
            if (sdp)
                for (const auto& media : sdp->media) (void)standard::ResolveControl("rtsp://h/a", media.control);
        }
    }
    // The whole input as a description too.
    (void)standard::ParseSdp(std::string(reinterpret_cast<const char*>(wire), length));
    return 0;
}
