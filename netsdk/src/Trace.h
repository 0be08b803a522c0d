// Diagnostic lines on standard error, written only when the environment sets
// NETSDK_TRACE=1; otherwise the library prints nothing (but for the refusal of
// the device file named by NETSDK_DEVICE_FILE).
#pragma once

namespace netsdk::trace {

bool Enabled();

// printf-style; one line per call, prefixed with "netsdk: ".
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace netsdk::trace
