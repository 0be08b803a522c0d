// Opening a file whose name may be relative (POSIX). The current directory
// is taken as a descriptor under the current-directory lock and the name is
// opened against it after the lock is released: the name resolves as it
// would have against the client's current directory, never against the
// parser module's folder during its load, and an open that waits (a named
// pipe without a reader) holds no lock. An absolute name is opened directly.
#pragma once

#include <cstdio>

#include <sys/types.h>

namespace platform {

// open(2) of `name`; -1 with errno set on failure.
int OpenFileDescriptor(const char* name, int flags, mode_t mode);

// fopen(3) of `name` with the C library's `mode` ("wb", "a+", ...); null with
// errno set on failure.
std::FILE* OpenFileStream(const char* name, const char* mode);

}  // namespace platform
