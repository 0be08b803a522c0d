/*
 * Turns device codes into words for output. Codes without a word keep their number, so device type
 * 3 reads "type 3" and message code 9 reads "code 9".
 */
#include "DeviceTerms.h"

namespace deviceterms {

namespace {

// Used for both the type's name and its channel label, so the two cannot disagree about which type
// is meant.
constexpr int32_t kHybridRecorder = 4;

}  // namespace

std::string DeviceTypeName(int32_t deviceType) {
    switch (deviceType) {
    case 1: return "recorder";
    case 2: return "encoder";
    case kHybridRecorder: return "hybrid recorder";
    case 5: return "camera";
    default: return "type " + std::to_string(deviceType);
    }
}

const char* VideoChannelsLabel(int32_t deviceType) {
    return deviceType == kHybridRecorder ? "video channels (IP)" : "video channels";
}

std::string MessageName(int32_t code) {
    switch (code) {
    case 0: return "alarm input";
    case 1: return "motion";
    case 2: return "video tampering";
    case 3: return "video loss";
    default: return "code " + std::to_string(code);
    }
}

std::string AudioFormatName(int32_t formatTag) {
    if (formatTag == 1) return "PCM";
    return "format " + std::to_string(formatTag);
}

}  // namespace deviceterms
