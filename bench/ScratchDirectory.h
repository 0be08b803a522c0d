// A fresh directory for the files a benchmark writes, removed with its
// contents at exit. It lies below $PEXA_BENCH_SCRATCH, else /dev/shm (the
// page cache, so that the disk does not set the pace), else the temporary
// directory.
#pragma once

#include <string>

namespace bench {

// The directory, made on first use; empty when it cannot be made.
const std::string& ScratchDirectory();

// A path in it.
std::string ScratchPath(const std::string& name);

}  // namespace bench
