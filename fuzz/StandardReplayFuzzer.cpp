// Interleaved frames of a replay: RTP packets (even channels) with the ONVIF
// replay header extension, and RTCP compound packets (odd channels) that may
// hold a BYE.
#include "FuzzInput.h"
#include "ReplayExtension.h"
#include "RtpPacket.h"

#include <cstdio>
#include <cstdlib>

namespace {

// NTP times of both eras, 1900 to 2172, in milliseconds since 1970.
constexpr int64_t kEarliestMs = -2208988800000LL;
constexpr int64_t kLatestMs = (int64_t{1} << 33) * 1000;

void Check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // '$', channel, 16-bit length, packet; as the interleaved framing carries them.
    size_t at = 0;
    while (at + 4 <= size) {
        const uint8_t channel = data[at + 1];
        const size_t length = std::min<size_t>(static_cast<size_t>(data[at + 2] << 8 | data[at + 3]), size - at - 4);
        const uint8_t* packet = data + at + 4;
        at += 4 + length;
        if (channel % 2 == 1) {
            standard::RtcpHoldsBye(packet, length);
            continue;
        }
        const auto rtp = standard::ParseRtpPacket(packet, length);
        if (!rtp) continue;
        Check(rtp->payload + rtp->payloadLength <= packet + length, "payload past the packet");
        if (rtp->hasExtension)
            Check(rtp->extension + rtp->extensionLength <= rtp->payload, "extension past the payload's start");
        const auto extension = standard::ReadReplayExtension(*rtp);
        if (!extension) continue;
        Check(rtp->extensionProfile == standard::kReplayExtensionProfile && rtp->extensionLength >= 12,
              "a replay extension read from another");
        if (extension->utcMs) Check(*extension->utcMs >= kEarliestMs && *extension->utcMs < kLatestMs, "time out of range");
    }
    return 0;
}
