/*
 * Gives a test a file system that really runs full. One function forks a child, mounts a
 * size-limited tmpfs that only the child sees, and passes the scenario's result back as an exit
 * status; the other is for use inside, to use up the space down to a chosen remainder.
 */
#include "platform/AviSmallDisk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace avitest {

int RunOnSmallDisk(const std::string& directory, size_t bytes, const std::function<int(const std::string&)>& scenario)
{
    std::filesystem::create_directories(directory);
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string options = "size=" + std::to_string(bytes);
        // Mounts are made private first; otherwise the tmpfs could propagate back to the parent's
        // namespace.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) != 0)
            _exit(kSmallDiskUnavailable);
        // _exit skips the exit handlers and stdio buffers inherited from the test process. Only
        // the low 8 bits of the result reach the parent.
        _exit(scenario(directory));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool FillLeaving(const std::string& directory, const std::string& name, size_t free)
{
    struct statvfs info {};
    if (::statvfs(directory.c_str(), &info) != 0)
        return false;
    const uint64_t available = uint64_t(info.f_bavail) * info.f_frsize;
    if (available <= free)
        return false;
    const int fd = ::open((directory + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::vector<char> block(64 * 1024, 'x');
    uint64_t left = available - free;
    bool ok = true;
    while (ok && left > 0) {
        const size_t piece = size_t(std::min<uint64_t>(left, block.size()));
        // A short write counts as failure too.
        ok = ::write(fd, block.data(), piece) == ssize_t(piece);
        left -= piece;
    }
    ::close(fd);
    return ok;
}

}  // namespace avitest
