#include "TargetFile.h"

#include "CliFailure.h"
#include "Paths.h"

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
    if (!paths::IsWritableDirectory(checked)) return "the directory " + checked + " is not writable";
    return std::string();
}

// Empty when the file can be written at `path`, else why not.
std::string Problem(const std::string& path, bool overwrite, bool createsDirectories) {
    const std::string name = paths::WhyNotAFileName(path);
    if (!name.empty()) return name;
    switch (paths::KindOf(path)) {
    case paths::Kind::kDirectory: return "it is a directory";
    case paths::Kind::kFile:
        if (!overwrite) return "it exists (add --overwrite to replace it)";
        return paths::WhyNotReplaceable(path);
    case paths::Kind::kMissing: break;
    }
    return DirectoryProblem(path, createsDirectories);
}

}  // namespace

TargetFile TargetFile::Check(const std::string& given, bool overwrite, bool createsDirectories) {
    if (given.empty()) throw CliFailure(ExitCode::kUsage, "the output file name is empty");
    TargetFile target{paths::Absolute(given)};
    const std::string problem = Problem(target.path, overwrite, createsDirectories);
    if (!problem.empty()) Refuse(target.path, problem);
    return target;
}

std::string TargetFile::WhyUnopenable(bool createsDirectories) const {
    return Problem(path, true, createsDirectories);
}
