// The parts of a session description (RFC 8866) that set up RTP streams:
// media sections, payload formats, controls and H.264 parameter sets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standard {

constexpr size_t kMaxSdpBytes = 64 * 1024;
constexpr size_t kMaxSdpMedia = 16;

struct SdpMedia {
    std::string type;        // "video", "audio", ...
    int payloadType = -1;    // the first format of the m= line
    std::string encoding;    // of that format, upper case: "H264", "PCMA", "PCMU", "H265"
    uint32_t clockRate = 0;  // 0 when not given
    uint32_t channels = 1;
    std::string control;     // a=control, as written
    std::string fmtp;        // a=fmtp parameters of that format
    std::vector<std::vector<uint8_t>> parameterSets;  // sprop-parameter-sets, NAL units
    uint32_t frameRate = 0;  // a=framerate, 0 when not given
};

struct SessionDescription {
    std::string control;  // session-level a=control
    std::vector<SdpMedia> media;
};

// Nothing when it is not a description (no v= line first, or past limits).
std::optional<SessionDescription> ParseSdp(const std::string& text);

// The static payload types' encoding when no rtpmap names one.
std::string StaticEncoding(int payloadType);

// The address to SETUP for a control attribute, against the base of the
// description (Content-Base, else Content-Location, else the request's).
std::string ResolveControl(const std::string& base, const std::string& control);

// Decodes base64 (standard alphabet, padding optional); nothing when invalid.
std::optional<std::vector<uint8_t>> DecodeBase64(const std::string& text);

}  // namespace standard
