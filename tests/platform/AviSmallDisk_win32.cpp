// The small file system under Wine: Windows cannot mount one, so the test
// run provides it. scripts/build-windows.sh runs the tests in a mount
// namespace of their own with a small tmpfs mounted there (the wineserver,
// which opens the files, started inside it) and names the folder in
// PEXA_SMALL_DISK. The scenarios take turns on it, in this process.
#include "platform/AviSmallDisk.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace avitest {

namespace {

// More free space than this is no small disk: the run's own tmpfs has a few
// MiB. Filling it then would fill a real disk.
constexpr uint64_t kLargestSmallDisk = 64ull << 20;

void EmptyDirectory(const std::string& directory)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace

int RunOnSmallDisk(const std::string& /*directory*/, size_t /*bytes*/,
                   const std::function<int(const std::string&)>& scenario)
{
    const char* disk = std::getenv("PEXA_SMALL_DISK");
    if (disk == nullptr || *disk == '\0' || ::GetFileAttributesA(disk) == INVALID_FILE_ATTRIBUTES)
        return kSmallDiskUnavailable;
    // One scenario at a time on the one disk, across the test programs.
    const HANDLE turn = ::CreateMutexA(nullptr, FALSE, "pexa-small-disk");
    if (turn == nullptr)
        return kSmallDiskUnavailable;
    ::WaitForSingleObject(turn, INFINITE);
    EmptyDirectory(disk);
    const int result = scenario(disk);
    EmptyDirectory(disk);
    ::ReleaseMutex(turn);
    ::CloseHandle(turn);
    return result;
}

bool FillLeaving(const std::string& directory, const std::string& name, size_t free)
{
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExA(directory.c_str(), &available, nullptr, nullptr))
        return false;
    if (available.QuadPart <= free || available.QuadPart > kLargestSmallDisk)
        return false;
    const HANDLE file = ::CreateFileA((directory + "/" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::vector<char> block(64 * 1024, 'x');
    uint64_t left = available.QuadPart - free;
    bool ok = true;
    while (ok && left > 0) {
        const DWORD piece = DWORD(std::min<uint64_t>(left, block.size()));
        DWORD written = 0;
        ok = ::WriteFile(file, block.data(), piece, &written, nullptr) && written == piece;
        left -= piece;
    }
    ::CloseHandle(file);
    return ok;
}

}  // namespace avitest
