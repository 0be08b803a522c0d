// Diagnostic lines on standard error, written only when the environment sets
// NETSDK_TRACE=1; otherwise the library prints nothing (but for the refusal of
// the device file named by NETSDK_DEVICE_FILE).
#pragma once

// MinGW checks the C99 formats of its own printf (__USE_MINGW_ANSI_STDIO).
#include <cstdio>
#ifndef PRINTF_FORMAT_CHECK
#ifdef __MINGW_PRINTF_FORMAT
#define PRINTF_FORMAT_CHECK __MINGW_PRINTF_FORMAT
#else
#define PRINTF_FORMAT_CHECK printf
#endif
#endif

namespace netsdk::trace {

bool Enabled();

// printf-style; one line per call, prefixed with "netsdk: ".
void Line(const char* format, ...) __attribute__((format(PRINTF_FORMAT_CHECK, 1, 2)));

}  // namespace netsdk::trace
