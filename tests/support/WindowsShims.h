// The few POSIX calls the tests use, in the forms the MinGW C runtime lacks.
// Included ahead of every test source of the Windows build (-include), so
// the tests themselves stay as they are.
#pragma once

#ifdef _WIN32

// No <windows.h> here: its macros would clash with the names of the AVI
// layer's records.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

// Descriptors are not inherited by programs the tests start; every file the
// tests open with it holds binary data, which the C runtime would otherwise
// read in text mode.
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_BINARY
#endif

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name) != nullptr) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name) { return _putenv_s(name, "") == 0 ? 0 : -1; }

// A new directory from a template ending in XXXXXX.
inline char* mkdtemp(char* pattern) {
    const size_t length = strlen(pattern) + 1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char* tail = pattern + length - 7;
        const unsigned long seed = static_cast<unsigned long>(clock()) ^ (static_cast<unsigned long>(_getpid()) << 12) ^
                                   static_cast<unsigned long>(time(nullptr) * 31 + attempt * 7919);
        for (int i = 0; i < 6; ++i) tail[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[(seed >> (i * 5)) % 36];
        if (_mkdir(pattern) == 0) return pattern;
        memset(tail, 'X', 6);
    }
    return nullptr;
}

inline ssize_t pread(int fd, void* data, size_t length, long long offset) {
    if (_lseeki64(fd, offset, SEEK_SET) != offset) return -1;
    return _read(fd, data, static_cast<unsigned>(length));
}

#endif  // _WIN32
