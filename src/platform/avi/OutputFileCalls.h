// The system's calls under AviOutputFile: one implementation per platform
// (OutputFileCalls.cpp, OutputFileCalls_win32.cpp). Errors are the
// system's codes (errno, or GetLastError() on Windows).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::avi::file_calls {

constexpr intptr_t kNoFile = -1;

// Creates or replaces the file for writing; kNoFile with `error` set on failure.
intptr_t Create(const char* path, int& error);
void Close(intptr_t file);
// Whether the file can be written at any offset (not a pipe, a terminal or
// another stream device); false with `error` set when it cannot.
bool IsSeekable(intptr_t file, int& error);
// Writes up to `length` bytes at `offset` and returns how many it wrote; 0
// with `error` set when nothing could be written (a full disk included).
size_t WriteAt(intptr_t file, uint64_t offset, const uint8_t* data, size_t length, int& error);
// Sets the file's size to `length`; false with `error` set on failure.
bool Truncate(intptr_t file, uint64_t length, int& error);

}  // namespace platform::avi::file_calls
