// Calendar times as the user reads and types them: local wall-clock times
// ("YYYY-MM-DD hh:mm[:ss]", a date alone being the start of that day) or
// seconds since 1970-01-01 00:00:00 UTC. The
// adapter counts in unsigned 32-bit seconds since 1970. Local time is the
// adapter's: on Windows the system's zone through the local-time seam, never
// the C runtime's reading of TZ.
#pragma once

#include <cstdint>
#include <string>

namespace timetext {

// Throws CliFailure (bad time) for text that is neither form, a local time
// that does not exist (a clock change), or a time outside 1970..2106.
uint32_t Parse(const std::string& text, const char* what);
// "YYYY-MM-DD hh:mm:ss" in the local time zone.
std::string FormatLocal(uint32_t seconds);
// "hh:mm:ss" in the local time zone.
std::string FormatTimeOfDay(uint32_t seconds);
// "h:mm:ss" for a duration.
std::string FormatDuration(uint32_t seconds);

}  // namespace timetext
