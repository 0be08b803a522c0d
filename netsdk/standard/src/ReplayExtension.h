// The ONVIF replay RTP header extension (profile 0xABAC, three words): the
// NTP time of the frame the packet belongs to and the C (clean point), E
// (end of a contiguous section), D (discontinuity) and T (terminal: the
// last packet of the stream) flags, with the low byte of the CSeq of the
// PLAY that started the data. And the BYE of an RTCP compound packet, which
// some servers send at the end of a recording.
#pragma once

#include "RtpPacket.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace standard {

constexpr uint16_t kReplayExtensionProfile = 0xABAC;

struct ReplayExtension {
    std::optional<int64_t> utcMs;  // nothing when the server sent the "unknown" time (all ones)
    bool cleanPoint = false;
    bool endOfSection = false;
    bool discontinuity = false;
    bool terminal = false;
    uint8_t cseq = 0;
};

// Nothing when the packet carries no replay extension (another profile, or
// fewer than three words).
std::optional<ReplayExtension> ReadReplayExtension(const RtpPacket& packet);

// NTP seconds and fraction (the 64-bit NTP time) to milliseconds since 1970.
// Seconds below 2^31 count from the NTP era that starts in 2036.
int64_t NtpToUtcMs(uint32_t seconds, uint32_t fraction);

// Whether an RTCP compound packet holds a BYE; a malformed one holds none.
bool RtcpHoldsBye(const uint8_t* data, size_t length);

}  // namespace standard
