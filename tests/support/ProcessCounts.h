// Open descriptors and threads of this process, for tests that check that a
// stop or a shutdown leaves none behind.
#pragma once

#include "support/NetLibFixture.h"

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#endif

#include <cstdlib>
#include <ostream>
#include <set>

namespace testsupport {

#ifdef _WIN32
// No /proc on Windows: the process's handles (files among them) and its
// threads as the system counts them.
inline int CountOpenHandles() {
    DWORD handles = 0;
    return ::GetProcessHandleCount(::GetCurrentProcess(), &handles) ? static_cast<int>(handles) : -1;
}

inline int CountThreads() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
    ::CloseHandle(snapshot);
    return count;
}

// Ids of this process's threads.
inline std::set<long> ThreadIds() {
    std::set<long> ids;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ids.insert(static_cast<long>(entry.th32ThreadID));
    ::CloseHandle(snapshot);
    return ids;
}
#else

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

inline int CountOpenHandles() { return CountEntries("/proc/self/fd"); }
inline int CountThreads() { return CountEntries("/proc/self/task"); }

// Ids of this process's threads.
inline std::set<long> ThreadIds() {
    std::set<long> ids;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return ids;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ids.insert(std::strtol(entry->d_name, nullptr, 10));
    ::closedir(dir);
    return ids;
}
#endif

// True when a thread runs that is not among `before` (a count alone could
// miss it while an older thread is still on its way out).
inline bool HasNewThread(const std::set<long>& before) {
    for (long id : ThreadIds())
        if (before.count(id) == 0) return true;
    return false;
}

struct ProcessCounts {
    int files = CountOpenHandles();
    int threads = CountThreads();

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
