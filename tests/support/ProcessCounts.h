// Open descriptors and threads of this process, for tests that check that a
// stop or a shutdown leaves none behind.
#pragma once

#include "support/NetLibFixture.h"

#include <dirent.h>

#include <ostream>

namespace testsupport {

// Entries of a /proc directory, without "." and "..".
inline int CountEntries(const char* directory) {
    DIR* dir = ::opendir(directory);
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

struct ProcessCounts {
    int files = CountEntries("/proc/self/fd");
    int threads = CountEntries("/proc/self/task");

    // True once neither count is above `baseline` (waits with a bound: a
    // thread that has been told to end may still be on its way out).
    static bool BackTo(const ProcessCounts& baseline, ProcessCounts* now = nullptr) {
        ProcessCounts latest;
        const bool back = WaitUntil([&] {
            latest = ProcessCounts();
            return latest.files <= baseline.files && latest.threads <= baseline.threads;
        });
        if (now != nullptr) *now = latest;
        return back;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ProcessCounts& counts) {
    return out << counts.files << " files, " << counts.threads << " threads";
}

}  // namespace testsupport
