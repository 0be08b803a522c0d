/*
 * Turns the raw bytes of a replay stream's RTP header extension and RTCP packets into times and
 * flags. ReadReplayExtension checks profile and length first, so that its fixed offsets stay
 * inside the extension, then has NtpToUtcMs convert the time; RtcpHoldsBye stands apart from both.
 * No state is kept between calls.
 */
#include "ReplayExtension.h"

namespace standard {

namespace {

constexpr size_t kExtensionBytes = 12;
constexpr int64_t kNtpToUnixSeconds = 2208988800LL;
constexpr int64_t kNtpEraSeconds = int64_t{1} << 32;
constexpr uint8_t kRtcpBye = 203;
constexpr size_t kMaxRtcpPackets = 64;  // of one compound packet

uint32_t Word(const uint8_t* data) {
    return static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
           static_cast<uint32_t>(data[2]) << 8 | data[3];
}

}  // namespace

// Seconds 0 count as 4294967296 and give 2085978496 s after 1970; seconds 0x80000000 are taken as
// they are and give -61505152 s, a time before 1970. A fraction of 0x80000000 is 500 ms.
int64_t NtpToUtcMs(uint32_t seconds, uint32_t fraction) {
    int64_t ntpSeconds = seconds;
    if (seconds < 0x80000000u) ntpSeconds += kNtpEraSeconds;
    const int64_t milliseconds = static_cast<int64_t>((static_cast<uint64_t>(fraction) * 1000) >> 32);
    return (ntpSeconds - kNtpToUnixSeconds) * 1000 + milliseconds;
}

std::optional<ReplayExtension> ReadReplayExtension(const RtpPacket& packet) {
    if (!packet.hasExtension || packet.extensionProfile != kReplayExtensionProfile || packet.extension == nullptr ||
        packet.extensionLength < kExtensionBytes)
        return std::nullopt;
    const uint8_t* data = packet.extension;
    ReplayExtension extension;
    const uint32_t seconds = Word(data);
    const uint32_t fraction = Word(data + 4);
    if (seconds != 0xFFFFFFFFu || fraction != 0xFFFFFFFFu) extension.utcMs = NtpToUtcMs(seconds, fraction);
    const uint8_t flags = data[8];
    extension.cleanPoint = (flags & 0x80) != 0;
    extension.endOfSection = (flags & 0x40) != 0;
    extension.discontinuity = (flags & 0x20) != 0;
    extension.terminal = (flags & 0x10) != 0;
    extension.cseq = data[9];
    return extension;
}

bool RtcpHoldsBye(const uint8_t* data, size_t length) {
    size_t at = 0;
    for (size_t count = 0; count < kMaxRtcpPackets && data != nullptr && at + 4 <= length; ++count) {
        if ((data[at] >> 6) != 2) return false;
        if (data[at + 1] == kRtcpBye) return true;
        // The length field counts 32-bit words less one: 6 moves on by 28 bytes. Even 0 moves on
        // by 4, so the walk cannot stand still.
        at += 4 * (static_cast<size_t>(data[at + 2] << 8 | data[at + 3]) + 1);
    }
    return false;
}

}  // namespace standard
