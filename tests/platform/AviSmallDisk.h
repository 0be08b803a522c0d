// A small file system for disk-full tests: a child process mounts a tmpfs of
// the given size at a directory in a mount namespace of its own (nothing
// changes for the rest of the system) and runs the scenario there; writes
// beyond the size fail with ENOSPC. Needs the right to mount (root).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace avitest {

// Exit status of the child when no private tmpfs could be mounted.
constexpr int kSmallDiskUnavailable = 77;

// Runs `scenario(directory)` in a child that sees `directory` as a tmpfs of
// `bytes`; returns the scenario's result (the child's exit status), or
// kSmallDiskUnavailable. What the scenario leaves outside `directory` stays.
int RunOnSmallDisk(const std::string& directory, size_t bytes, const std::function<int(const std::string&)>& scenario);

// Fills the file system under `directory` with a file `name`, leaving about
// `free` bytes; false when it could not.
bool FillLeaving(const std::string& directory, const std::string& name, size_t free);

}  // namespace avitest
