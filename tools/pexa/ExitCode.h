// The exit codes of pexa, one per kind of outcome, so scripts can tell them
// apart. `pexa --help` prints this table.
#pragma once

#include <vector>

enum class ExitCode : int {
    kOk = 0,
    kFailed = 1,            // the device or the adapter refused or failed an operation
    kUsage = 2,             // unknown command or option, missing or malformed value
    kAdapter = 3,           // the adapter library could not be loaded or initialised
    kUnknownDevice = 4,     // nothing answers at the address and port
    kLoginRefused = 5,      // user name or password refused
    kBadTime = 6,           // a time that cannot be read, or an empty time span
    kBadChannel = 7,        // a channel the device does not have
    kUnwritableTarget = 8,  // an output file that cannot be written (or disk full)
    kNotAnswering = 9,      // the device stopped answering (disconnected, stalled)
    kNoRecording = 10,      // no recording at the index or time asked for
    kHangUp = 129,          // stopped by SIGHUP before the work was complete
    kInterrupted = 130,     // stopped by Ctrl-C (SIGINT) before the work was complete
    kTerminated = 143,      // stopped by SIGTERM before the work was complete
};

struct ExitCodeDescription {
    ExitCode code;
    const char* meaning;
};

const std::vector<ExitCodeDescription>& ExitCodeTable();

inline int ToProcessStatus(ExitCode code) { return static_cast<int>(code); }
// The code of a command stopped by a stop signal: 128 + its number.
ExitCode StoppedBySignal(int signal);
