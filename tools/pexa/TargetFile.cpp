#include "TargetFile.h"

#include "CliFailure.h"
#include "Paths.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
    throw CliFailure(ExitCode::kUnwritableTarget, "cannot write " + path + ": " + why);
}

// The directory itself, or the nearest one above it that exists.
std::string ExistingAncestor(std::string directory) {
    struct stat info {};
    while (stat(directory.c_str(), &info) != 0 && directory != "/") directory = paths::DirectoryOf(directory);
    return directory;
}

void CheckDirectory(const std::string& path, bool createsDirectories) {
    const std::string directory = paths::DirectoryOf(path);
    struct stat info {};
    const bool exists = stat(directory.c_str(), &info) == 0;
    if (!exists && !createsDirectories)
        Refuse(path, "the directory " + directory + " does not exist (" + std::strerror(errno) + ")");
    const std::string checked = exists ? directory : ExistingAncestor(directory);
    if (stat(checked.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) Refuse(path, checked + " is not a directory");
    errno = 0;
    if (!paths::IsWritableDirectory(checked))
        Refuse(path, "the directory " + checked + " is not writable (" + std::strerror(errno != 0 ? errno : EACCES) + ")");
}

}  // namespace

TargetFile TargetFile::Check(const std::string& given, bool overwrite, bool createsDirectories) {
    if (given.empty()) throw CliFailure(ExitCode::kUsage, "the output file name is empty");
    TargetFile target{paths::Absolute(given)};
    struct stat info {};
    if (stat(target.path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) Refuse(target.path, "it is a directory");
        target.special = !S_ISREG(info.st_mode);
        if (!overwrite && !target.special) Refuse(target.path, "it exists (add --overwrite to replace it)");
        if (access(target.path.c_str(), W_OK) != 0) Refuse(target.path, std::strerror(errno));
        return target;
    }
    CheckDirectory(target.path, createsDirectories);
    return target;
}

std::string TargetFile::WhyUnwritable() const {
    const std::filesystem::path directory = std::filesystem::path(paths::DirectoryOf(path));
    std::error_code error;
    if (!std::filesystem::exists(directory, error) && !std::filesystem::create_directories(directory, error) && error)
        return "cannot make the directory " + directory.string() + ": " + error.message();
    struct stat info {};
    const bool existed = stat(path.c_str(), &info) == 0;
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) return std::strerror(errno != 0 ? errno : EIO);
    std::fclose(file);
    if (!existed) std::remove(path.c_str());
    return "the adapter could not open it";
}

void TargetFile::RemoveLeftover() const {
    if (!special) std::remove(path.c_str());
}

void RefuseBinaryToTerminal(bool terminal, bool asked, const std::string& name) {
    if (!terminal || asked) return;
    throw CliFailure(ExitCode::kUsage, (name == "-" ? std::string("standard output") : name) +
                                           " is a terminal, and the stream is binary: redirect it to a file or "
                                           "a program, or add --to-terminal to write it there anyway");
}

#ifdef _WIN32
bool StandardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

// A console is reached by a reserved name (CON, CONOUT$), which is no file
// the checks above pass as special.
bool IsTerminalDevice(const std::string&) { return false; }

bool StandardOutputHoldsData() { return false; }
#else
bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StandardOutputHoldsData() {
    struct stat info {};
    if (fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    return (flags >= 0 && (flags & O_APPEND) != 0) || info.st_size > 0;
}

bool IsTerminalDevice(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const int descriptor = open(path.c_str(), O_WRONLY | O_NOCTTY);
    if (descriptor < 0) return false;
    const bool terminal = isatty(descriptor) == 1;
    close(descriptor);
    return terminal;
}
#endif
