// The made-up file names of recording spans: "<token>_<start>", the
// recording token with every byte outside A-Za-z0-9.- written as %XX and
// the span's start in UTC as YYYYMMDDThhmmssZ. Unique per channel and
// decodable without any state, so that a record kept from an earlier
// log-in still names its span.
#pragma once

#include <cstdint>
#include <string>

namespace standard {

// The name of a span starting at `startUtcMs` (whole seconds; the
// milliseconds are dropped).
std::string MakeRecordingName(const std::string& recordingToken, int64_t startUtcMs);

// The token and start (in ms) of a name made above; false for any other text.
bool ParseRecordingName(const std::string& name, std::string& recordingToken, int64_t& startUtcMs);

}  // namespace standard
