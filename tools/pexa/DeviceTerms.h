// Names for the codes the adapter reports, so that output reads as words:
// device types of the log-in report, device message codes and the audio
// format tag.
#pragma once

#include <cstdint>
#include <string>

namespace deviceterms {

// "recorder", "encoder", "hybrid recorder", "camera"; "type N" for others.
std::string DeviceTypeName(int32_t deviceType);
// What the log-in report's videoChannels field holds for a device type: a
// hybrid recorder reports its IP channels there.
const char* VideoChannelsLabel(int32_t deviceType);
// "alarm input", "motion", "video tampering", "video loss"; "code N" for others.
std::string MessageName(int32_t code);
// "PCM" for format tag 1; "format N" for others.
std::string AudioFormatName(int32_t formatTag);

}  // namespace deviceterms
