// Output of the client: results on standard output, messages and the
// progress bar on standard error. Text is written byte for byte.
#pragma once

#include <string>

namespace console {

// printf-style formatting into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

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
