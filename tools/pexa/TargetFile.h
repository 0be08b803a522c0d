// An output file named by the user, checked before anything is started:
// made absolute (the client runs in the adapter's directory), not a
// directory, not replaced unless asked, in a directory that can be written.
// An existing device or pipe (/dev/null, a FIFO) is written into, not
// replaced: it needs no --overwrite and is never removed.
#pragma once

#include <string>

struct TargetFile {
    std::string path;      // absolute, the user's bytes otherwise unchanged
    bool special = false;  // an existing file that is not a regular file

    // `createsDirectories`: the writer makes missing directories itself.
    // Throws CliFailure (unwritable target).
    static TargetFile Check(const std::string& given, bool overwrite, bool createsDirectories);
    // Whether the adapter writes this name as AVI: it looks for ".avi"
    // (lower case) anywhere in the name it is given.
    bool IsAvi() const { return path.find(".avi") != std::string::npos; }
    // Removes the file after a failed start, unless it is special.
    void RemoveLeftover() const;
    // The system's reason why the file cannot be written, found by trying
    // as the writer does (missing directories made, the file opened for
    // writing, a file made for the try removed again).
    std::string WhyUnwritable() const;
};

// Binary output goes to a terminal only when asked for (--to-terminal), as
// curl does: `name` is what the user gave ("-" for standard output).
// Throws CliFailure (usage) when `terminal` holds and it was not asked for.
void RefuseBinaryToTerminal(bool terminal, bool asked, const std::string& name);
// Whether standard output is a terminal.
bool StandardOutputIsTerminal();
// Whether standard output is a regular file that already holds data at or
// past its offset, or is open for appending (">>"): the writer, which opens
// it anew by name, would start it over and lose what it holds.
bool StandardOutputHoldsData();
// Whether the existing file `path` is a terminal.
bool IsTerminalDevice(const std::string& path);
