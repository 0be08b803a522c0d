// An output file named by the user, checked before anything is started:
// made absolute (the client runs in the adapter's directory), not a
// directory, not replaced unless asked, in a directory that can be written.
// An existing pipe, terminal or other device is written as it is: nothing
// is replaced, so it needs no --overwrite.
#pragma once

#include <string>

struct TargetFile {
    std::string path;  // absolute, the user's bytes otherwise unchanged

    // `createsDirectories`: the writer makes missing directories itself.
    // Throws CliFailure (unwritable target).
    static TargetFile Check(const std::string& given, bool overwrite, bool createsDirectories);
    // Whether the adapter writes this name as AVI: it looks for ".avi"
    // (lower case) anywhere in the name it is given.
    bool IsAvi() const { return path.find(".avi") != std::string::npos; }
    // An existing output that is no regular file: a pipe, a socket, a
    // terminal or another device.
    bool IsStreamOutput() const;
    // A pipe or a socket: it cannot seek, so it cannot take an AVI file.
    bool IsPipe() const;
};
