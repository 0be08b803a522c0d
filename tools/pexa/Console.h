// Output of the client: results on standard output; messages, status lines
// and the progress bar on standard error. Text is written byte for byte,
// except on a Windows console: there every line is written as UTF-16
// (WriteConsoleW), so that it shows as meant whatever the console's own code
// page. Text is in the local code page (the ANSI code page on Windows) unless
// a function says it takes UTF-8.
//
// A write to standard output that fails (a full disk, a closed pipe) is
// remembered, so the command can end and pexa can exit with an error.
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
// One line of results in UTF-8 that stays UTF-8 when redirected (JSON).
void OutUtf8(const std::string& line);
// One line of results in UTF-8 that holds device texts (names): redirected,
// it is converted to the local code page (localtext::FromUtf8).
void OutDeviceText(const std::string& line);
// One line that tells what is going on ("downloading ..."), on standard
// error; left out with --quiet.
void Status(const std::string& line);
// One message line on standard error.
void Err(const std::string& line);
// "pexa: error: <message>" on standard error.
void Error(const std::string& message);
// Text on standard error without a line end (the progress bar).
void ErrText(const std::string& text);

// --quiet: no status lines, no progress bar.
void SetQuiet(bool quiet);
bool Quiet();
// --verbose: the adapter's debug lines too.
void SetVerbose(bool verbose);
bool Verbose();
// Standard output carries a stream (-o -): results and status lines go to
// standard error from now on.
void ResultsToStandardError();

// Standard output for binary data (a stream on -o -). On Windows it is put
// into binary mode first: in text mode every 0x0A byte would become 0x0D 0x0A.
std::FILE* BinaryStandardOutput();

// The error number of the first failed write to standard output, 0 if none.
int OutFailure();

bool ErrIsTerminal();
// The width of the terminal on standard error: $COLUMNS, else the
// terminal's own, else 80.
int TerminalColumns();

}  // namespace console
