// An output file named by the user, checked before anything is started:
// made absolute (the client runs in the adapter's directory), not a
// directory, not replaced unless asked, in a directory that can be written.
#pragma once

#include <string>

struct TargetFile {
    std::string path;  // absolute, the user's bytes otherwise unchanged

    // `createsDirectories`: the writer makes missing directories itself.
    // Throws CliFailure (unwritable target).
    static TargetFile Check(const std::string& given, bool overwrite, bool createsDirectories);
    // After the writer could not open the file: why, as far as can be told
    // now (the directory is missing, another process has the file open,
    // ...); empty when nothing shows.
    std::string WhyUnopenable(bool createsDirectories) const;
    // Whether the adapter writes this name as AVI: it looks for ".avi"
    // (lower case) anywhere in the name it is given.
    bool IsAvi() const { return path.find(".avi") != std::string::npos; }
};
