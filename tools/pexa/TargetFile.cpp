#include "TargetFile.h"

#include "CliFailure.h"
#include "Paths.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
    throw CliFailure(ExitCode::kUnwritableTarget, "cannot write " + path + ": " + why);
}

// The directory itself, or the nearest one above it that exists.
std::string ExistingAncestor(std::string directory) {
    while (paths::KindOf(directory) == paths::Kind::kMissing && directory != "/") {
        const std::string parent = paths::DirectoryOf(directory);
        if (parent == directory) break;
        directory = parent;
    }
    return directory;
}

// Empty when a file can be made at `path`, else why not.
std::string DirectoryProblem(const std::string& path, bool createsDirectories) {
    const std::string directory = paths::DirectoryOf(path);
    const paths::Kind kind = paths::KindOf(directory);
    if (kind == paths::Kind::kMissing && !createsDirectories) return "the directory " + directory + " does not exist";
    const std::string checked = kind == paths::Kind::kMissing ? ExistingAncestor(directory) : directory;
    if (paths::KindOf(checked) != paths::Kind::kDirectory) return checked + " is not a directory";
    errno = 0;
    if (!paths::IsWritableDirectory(checked))
        return "the directory " + checked + " is not writable (" + std::strerror(errno != 0 ? errno : EACCES) + ")";
    return std::string();
}

// Whether the existing file is a pipe, a socket, a terminal or another
// character device rather than a regular file (a block device is written as
// a file).
bool IsSpecial(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) &&
           !S_ISBLK(info.st_mode);
#endif
}

// Empty when the file can be written at `path`, else why not.
std::string Problem(const std::string& path, bool overwrite, bool special, bool createsDirectories) {
    const std::string name = paths::WhyNotAFileName(path);
    if (!name.empty()) return name;
    switch (paths::KindOf(path)) {
    case paths::Kind::kDirectory: return "it is a directory";
    case paths::Kind::kFile:
        if (!overwrite && !special) return "it exists (add --overwrite to replace it)";
        return paths::WhyNotReplaceable(path);
    case paths::Kind::kMissing: break;
    }
    return DirectoryProblem(path, createsDirectories);
}

// The system's reason when the file cannot be opened for writing now; a
// file made for the try is removed again.
std::string TryOpening(const std::string& path) {
    const bool existed = paths::KindOf(path) != paths::Kind::kMissing;
    errno = 0;
    std::FILE* file = paths::OpenFile(path, "ab");
    if (file == nullptr) return std::strerror(errno != 0 ? errno : EIO);
    std::fclose(file);
    if (!existed) paths::RemoveFile(path);
    return std::string();
}

}  // namespace

TargetFile TargetFile::Check(const std::string& given, bool overwrite, bool createsDirectories) {
    if (given.empty()) throw CliFailure(ExitCode::kUsage, "the output file name is empty");
    TargetFile target{paths::Absolute(given)};
    target.special = IsSpecial(target.path);
    const std::string problem = Problem(target.path, overwrite, target.special, createsDirectories);
    if (!problem.empty()) Refuse(target.path, problem);
    return target;
}

std::string TargetFile::WhyUnopenable(bool createsDirectories) const {
    const std::string problem = Problem(path, true, special, createsDirectories);
    if (!problem.empty()) return problem;
    if (paths::KindOf(paths::DirectoryOf(path)) != paths::Kind::kDirectory) return std::string();
    const std::string tried = TryOpening(path);
    return tried.empty() ? std::string("the adapter could not open it") : tried;
}

void TargetFile::RemoveLeftover() const {
    if (!special) paths::RemoveFile(path);
}

void RefuseBinaryToTerminal(bool terminal, bool asked, const std::string& name) {
    if (!terminal || asked) return;
    throw CliFailure(ExitCode::kUsage, (name == "-" ? std::string("standard output") : name) +
                                           " is a terminal, and the stream is binary: redirect it to a file or "
                                           "a program, or add --to-terminal to write it there anyway");
}

bool TargetFile::IsPipe() const {
#ifdef _WIN32
    return false;
#else
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
#endif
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
