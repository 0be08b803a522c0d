/*
 * Pairs each outcome of a run with a sentence for people, and turns the number of a stop signal
 * into the outcome that reports it. Both functions only look things up, so a caller can use them
 * in either order.
 */
#include "ExitCode.h"

#include <csignal>

const std::vector<ExitCodeDescription>& ExitCodeTable() {
    // Built on the first call and shared from then on, so the returned reference stays valid.
    // Nothing ties the rows to the enum: a new code needs its own row here.
    static const std::vector<ExitCodeDescription> table = {
        {ExitCode::kOk, "success"},
        {ExitCode::kFailed, "the device or the adapter refused or failed the operation"},
        {ExitCode::kUsage, "bad usage: unknown command or option, missing or malformed value"},
        {ExitCode::kAdapter, "the adapter library could not be loaded or initialised"},
        {ExitCode::kUnknownDevice, "unknown device: nothing answers at that address and port"},
        {ExitCode::kLoginRefused, "log-in refused: wrong user name or password"},
        {ExitCode::kBadTime, "a time that cannot be read, or a span that is empty or ends before it starts"},
        {ExitCode::kBadChannel, "a channel the device does not have"},
        {ExitCode::kUnwritableTarget, "the output file cannot be written (or the disk is full)"},
        {ExitCode::kNotAnswering, "the device stopped answering (disconnected or stalled)"},
        {ExitCode::kNoRecording, "no recording at the index or time asked for"},
        {ExitCode::kHangUp, "stopped by SIGHUP before the work was complete"},
        {ExitCode::kInterrupted, "stopped by Ctrl-C (SIGINT) before the work was complete"},
        {ExitCode::kTerminated, "stopped by SIGTERM before the work was complete"},
    };
    return table;
}

ExitCode StoppedBySignal(int signal) {
    switch (signal) {
#ifdef SIGHUP
    // Guarded because Windows does not define SIGHUP.
    case SIGHUP: return ExitCode::kHangUp;
#endif
    case SIGTERM: return ExitCode::kTerminated;
    // SIGINT has no case of its own and ends here, as does an unexpected number such as 0: both
    // give 130.
    default: return ExitCode::kInterrupted;
    }
}
