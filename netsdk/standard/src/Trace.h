// Diagnostic lines on standard error, written only when the environment sets
// NETSDK_TRACE=1. Nothing of a password is ever passed to it.
#pragma once

#include <cstdio>
#ifndef PRINTF_FORMAT_CHECK
#ifdef __MINGW_PRINTF_FORMAT
#define PRINTF_FORMAT_CHECK __MINGW_PRINTF_FORMAT
#else
#define PRINTF_FORMAT_CHECK printf
#endif
#endif

namespace standard::trace {

bool Enabled();

// printf-style; one line per call, prefixed with "netsdk-standard: ".
void Line(const char* format, ...) __attribute__((format(PRINTF_FORMAT_CHECK, 1, 2)));

}  // namespace standard::trace
