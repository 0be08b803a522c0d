#include "TargetFile.h"

#include "CliFailure.h"
#include "Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    if (!exists && !createsDirectories) Refuse(path, "the directory " + directory + " does not exist");
    const std::string checked = exists ? directory : ExistingAncestor(directory);
    if (stat(checked.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) Refuse(path, checked + " is not a directory");
    if (!paths::IsWritableDirectory(checked)) Refuse(path, "the directory " + checked + " is not writable");
}

}  // namespace

TargetFile TargetFile::Check(const std::string& given, bool overwrite, bool createsDirectories) {
    if (given.empty()) throw CliFailure(ExitCode::kUsage, "the output file name is empty");
    TargetFile target{paths::Absolute(given)};
    struct stat info {};
    if (stat(target.path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) Refuse(target.path, "it is a directory");
        if (!overwrite && !target.IsStreamOutput()) Refuse(target.path, "it exists (add --overwrite to replace it)");
        if (access(target.path.c_str(), W_OK) != 0) Refuse(target.path, std::strerror(errno));
        return target;
    }
    CheckDirectory(target.path, createsDirectories);
    return target;
}

bool TargetFile::IsStreamOutput() const {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return false;
#ifdef S_ISBLK
    if (S_ISBLK(info.st_mode)) return false;
#endif
    return true;
}

bool TargetFile::IsPipe() const {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
#ifdef S_ISSOCK
    if (S_ISSOCK(info.st_mode)) return true;
#endif
    return S_ISFIFO(info.st_mode);
}
