// Output of the client: results on standard output, messages and the
// progress bar on standard error. Text is written byte for byte.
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

#include <string>

namespace console {

// printf-style formatting into a string.
std::string Format(const char* format, ...) __attribute__((format(PRINTF_FORMAT_CHECK, 1, 2)));

// One line of results on standard output (flushed, so a pipe sees it at once).
void Out(const std::string& line);
// One message line on standard error.
void Err(const std::string& line);
// "pexa: error: <message>" on standard error.
void Error(const std::string& message);
// Text on standard error without a line end (the progress bar).
void ErrText(const std::string& text);

bool ErrIsTerminal();

}  // namespace console
