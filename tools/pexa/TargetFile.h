// An output file named by the user, checked before anything is started:
// made absolute (the client runs in the adapter's directory), not a
// directory, not replaced unless asked, in a directory that can be written.
// An existing pipe, terminal or other device (/dev/null, a FIFO) is written
// into as it is, not replaced: it needs no --overwrite and is never removed.
#pragma once

#include <string>

struct TargetFile {
    std::string path;      // absolute, the user's bytes otherwise unchanged
    bool special = false;  // an existing file that is not a regular file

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
    // Removes the file after a failed start, unless it is special.
    void RemoveLeftover() const;
    // A pipe or a socket: it cannot seek, so it cannot take an AVI file.
    bool IsPipe() const;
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
