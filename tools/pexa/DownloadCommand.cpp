// pexa download: one recording into a local file, AVI or the device's plain
// stream by the file's name, with a progress bar; Ctrl-C stops it cleanly.
#include "AdapterSession.h"
#include "ArgumentText.h"
#include "CliFailure.h"
#include "Command.h"
#include "Console.h"
#include "DownloadProgress.h"
#include "OpenStream.h"
#include "Paths.h"
#include "ProgressBar.h"
#include "RecordChoice.h"
#include "RecordTable.h"
#include "Sizes.h"
#include "StandardOutputFile.h"
#include "TargetFile.h"
#include "Wakeup.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// Passed to wakeup::Wait between two looks at the progress, so it sets the pace of the bar while
// nothing else wakes the loop.
constexpr int kRedrawMs = 200;
// Reaching the total is reported with the last chunk's first frame; the
// chunk's other frames follow at once. The file is closed once the reports
// have stopped for this long.
constexpr std::chrono::milliseconds kSettle{400};
// Bounds the wait for the last frames when reports never pause for kSettle, so the file is closed
// in the end.
constexpr std::chrono::seconds kSettleLimit{5};

// Results of DownLoadByRecordFile that RefuseStart explains; with --direct it gives just the
// number.
constexpr int32_t kCannotOpen = -1;
constexpr int32_t kModuleMissing = -2;

// Why Transfer stopped waiting. Run may still change kComplete to kDiskFull after the file is
// closed, and Report turns the final value into messages and an exit code.
enum class Ending { kComplete, kInterrupted, kStalled, kDiskFull, kDisconnected };

struct Request {
    RecordChoice choice;
    TargetFile target;
    bool toStandardOutput = false;  // FILE "-"
    bool direct = false;
    bool progress = true;
};

void AddOptions(QCommandLineParser& parser) {
    RecordSpan::AddOptions(parser);
    RecordChoice::AddOptions(parser);
    parser.addOption({"overwrite", "Replace FILE if it exists."});
    parser.addOption({"direct", "Let the network library write FILE itself (the device's stream, unconverted)."});
    parser.addOption({"no-progress", "Show no progress bar."});
    parser.addOption({"to-terminal", "Write the stream even when FILE is a terminal."});
    parser.addPositionalArgument("FILE", "The file to write: AVI when its name contains \".avi\", else the "
                                         "device's plain stream; \"-\": the plain stream to standard output.");
}

// Settles everything that the command line and FILE alone can decide, so a bad target is refused
// before Run logs in. The order matters: "-" returns early and skips the checks of a named file,
// and the terminal and pipe checks need the target that TargetFile::Check returns.
Request ReadRequest(const CommandContext& context) {
    if (context.arguments.size() != 1)
        throw CliFailure(ExitCode::kUsage, "download wants one output FILE (see \"pexa help download\")");
    Request request;
    request.choice = RecordChoice::Read(context.parser);
    request.direct = context.parser.isSet("direct");
    // --quiet hides the bar as well, even without --no-progress.
    request.progress = !context.parser.isSet("no-progress") && !console::Quiet();
    const std::string given = argtext::Bytes(context.arguments.first());
    const bool toTerminal = context.parser.isSet("to-terminal");
    if (given == "-") {
        RefuseBinaryToTerminal(StandardOutputIsTerminal(), toTerminal, given);
        if (StandardOutputHoldsData())
            throw CliFailure(ExitCode::kUnwritableTarget,
                             "cannot write standard output: it is a file that holds data or is open for appending, "
                             "which the download would start over; name the file instead");
        // The file's name is set once standard output is opened as one.
        request.toStandardOutput = true;
        request.target = TargetFile{std::string(), true};
        return request;
    }
    // The AVI writer makes missing directories; the others do not.
    const bool writerMakesDirectories = TargetFile{paths::Absolute(given)}.IsAvi() && !request.direct;
    request.target = TargetFile::Check(given, context.parser.isSet("overwrite"), writerMakesDirectories);
    if (request.target.special) RefuseBinaryToTerminal(IsTerminalDevice(request.target.path), toTerminal, given);
    // The AVI writer rewrites its headers in place as the file grows.
    if (request.target.IsAvi() && !request.direct && request.target.IsPipe())
        throw CliFailure(ExitCode::kUnwritableTarget, "cannot write " + request.target.path +
                                                          ": an AVI file needs an output that can seek (a file), "
                                                          "not a pipe; name the output without \".avi\" for the "
                                                          "device's plain stream");
    return request;
}

// The target as messages name it.
std::string Shown(const Request& request) {
    return request.toStandardOutput ? std::string("standard output") : request.target.path;
}

const char* FormatName(const Request& request) {
    if (request.direct) return "the device's stream, written by the network library";
    return request.target.IsAvi() ? "AVI" : "plain stream";
}

// Turns a failed start into an exception and never returns. The lost connection is tested first,
// since it matters more than the result code; the AVI case on a special target comes before the
// general "cannot write", which would otherwise catch it with a less exact message.
[[noreturn]] void RefuseStart(const AdapterSession& session, const Request& request, int32_t result) {
    if (session.DisconnectedAfterRefusal())
        throw CliFailure(ExitCode::kNotAnswering, "the device stopped answering");
    if (!request.direct && result == kCannotOpen && request.target.IsAvi() && request.target.special)
        throw CliFailure(ExitCode::kUnwritableTarget,
                         "cannot write " + request.target.path + ": an AVI file needs an output that can seek (a file)");
    if (!request.direct && result == kCannotOpen) {
        // The reason may come back empty; the message then ends after the target's name.
        const std::string why = request.target.WhyUnopenable(request.target.IsAvi());
        throw CliFailure(ExitCode::kUnwritableTarget, "cannot write " + Shown(request) + (why.empty() ? "" : ": " + why));
    }
    if (!request.direct && result == kModuleMissing)
        throw CliFailure(ExitCode::kAdapter,
                         "the stream parser module is missing (SDK/LUMAR/StreamReaderModule.dll beside the adapter)");
    throw CliFailure(ExitCode::kFailed, console::Format("the device refused the download (result %d)", result));
}

// Watches the download until something ends it. The bar is drawn before the checks, so it also
// shows the state that ends the loop. Completion is tested before silence, disconnection and
// Ctrl-C: if the last bytes and a signal are seen in the same round, the download still counts as
// complete.
Ending Transfer(AdapterSession& session, const DownloadProgress& progress, ProgressBar& bar, Clock::time_point start) {
    for (;;) {
        const DownloadProgress::State state = progress.Snapshot();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        bar.Show(state.position, state.total, elapsed);
        // A write that failed loses frames even when the rest of the
        // recording arrived afterwards.
        if (state.diskFull) return Ending::kDiskFull;
        if (state.complete) return Ending::kComplete;
        if (state.stalled) return Ending::kStalled;
        if (session.Disconnected()) return Ending::kDisconnected;
        if (wakeup::Interrupted()) return Ending::kInterrupted;
        wakeup::Wait(kRedrawMs);
    }
}

// Waits until the callback has been quiet for kSettle. It looks about every 100 ms (400 / 4) and
// each new report restarts the 400 ms, so a finished download costs about 0.4 s here and at most
// about 5 s. It compares the count of reports rather than the position, because a report need not
// move the position.
void AwaitLastFrames(const DownloadProgress& progress) {
    const auto limit = Clock::now() + kSettleLimit;
    uint64_t seen = progress.Snapshot().reports;
    auto quietSince = Clock::now();
    while (Clock::now() - quietSince < kSettle && Clock::now() < limit) {
        wakeup::Wait(static_cast<int>(kSettle.count() / 4));
        const uint64_t reports = progress.Snapshot().reports;
        if (reports != seen) {
            seen = reports;
            quietSince = Clock::now();
        }
    }
}

std::string Amount(uint64_t bytes) { return sizes::Bytes(bytes) + " (" + std::to_string(bytes) + " bytes)"; }

// What the file holds once it is closed.
std::string FileLine(const Request& request) {
    // For a special target, such as a pipe, no size is looked up: the line says where the stream
    // went.
    if (request.target.special) return "  written   to " + Shown(request) + " (" + FormatName(request) + ")";
    uint64_t size = 0;
    // Asks for the size on disk instead of using the reported position, which counts stream bytes
    // and differs for AVI.
    const std::string held = paths::FileSize(request.target.path, size) ? Amount(size) : std::string("size unknown");
    return "  file      " + held + " in " + request.target.path + " (" + FormatName(request) + ")";
}

// What became of the file when the download ended early.
std::string Leftover(const Request& request, bool kept) {
    if (!kept && request.target.special) return "  nothing was received";
    return kept ? FileLine(request) + ", closed"
                : "  nothing was received, so " + request.target.path + " was removed";
}

// Prints the outcome and returns the exit code. Success goes out as status lines, which --quiet
// hides; an interrupted download is told as results and failures as errors, so both are shown even
// with --quiet.
ExitCode Report(Ending ending, const Request& request, const DownloadProgress::State& state, double seconds, bool kept) {
    // The positions count the bytes of the device's stream; an AVI file
    // holds the same frames in another form, so its size differs.
    const std::string received = "  received  " + Amount(state.position) + " of the recording's stream of " +
                                 std::to_string(state.total) + " bytes";
    // A time of zero would divide by zero, so the rate is then given as 0.
    const std::string rate = sizes::Rate(seconds > 0 ? state.position / seconds : 0);
    switch (ending) {
    case Ending::kComplete:
        console::Status(console::Format("downloaded in %.2f s (%s)", seconds, rate.c_str()));
        console::Status(received);
        console::Status(FileLine(request));
        return ExitCode::kOk;
    case Ending::kInterrupted:
        console::Out(console::Format("stopped by %s after %.2f s, before the end of the recording", wakeup::StopReason(),
                                     seconds));
        console::Out(received);
        console::Out(Leftover(request, kept));
        return StoppedBySignal(wakeup::StopSignal());
    case Ending::kDiskFull:
        // Into a pipe or a device a failed write means its reader has gone
        // (or stopped reading for 10 seconds).
        if (request.target.special)
            console::Error(Shown(request) + " stopped taking data after " + Amount(state.position) +
                           " of the stream (its reader has gone or stopped reading)");
        else
            console::Error("the disk is full after " + Amount(state.position) + " of the stream");
        console::Err(Leftover(request, kept));
        return ExitCode::kUnwritableTarget;
    case Ending::kStalled:
    case Ending::kDisconnected:
        console::Error("the device stopped answering after " + Amount(state.position) + " of the stream");
        console::Err(Leftover(request, kept));
        return ExitCode::kNotAnswering;
    }
    // Every Ending returns inside the switch; this line gives the function a value on the path
    // after it.
    return ExitCode::kFailed;
}

// Runs one download in a fixed order: check the target, log in, choose the recording, start, wait,
// stop, then read the final state and report. Stopping comes before the final snapshot and before
// removal of an empty file, because both depend on the file being closed.
ExitCode Run(CommandContext& context) {
    Request request = ReadRequest(context);
    std::optional<StandardOutputFile> standardOutput;
    if (request.toStandardOutput) {
        // Standard output carries the stream: every report goes to standard error.
        console::ResultsToStandardError();
        standardOutput.emplace();
        // The adapter takes a file name, so standard output gets one here, before the path is used
        // to start the download.
        request.target.path = standardOutput->Name();
    }
    AdapterSession session(context.settings);
    session.Login();
    RecordFileInfo file = request.choice.Pick(session);
    file.directDownload = request.direct ? 1 : 0;
    console::Status("downloading " + recordtable::Describe(file));
    console::Status("into " + Shown(request) + " (" + FormatName(request) + ")");

    // The recording's size goes from KB to bytes: 5000000 KB << 10 is 5120000000, which needs 64
    // bits, so the value is widened before the shift. The cast to uint32_t keeps a size with the
    // top bit set from turning into a huge number by sign extension. The callback receives this
    // object's address, so it must live as long as reports can come; the session is given it to
    // keep.
    auto& progress =
        session.Keep(std::make_shared<DownloadProgress>(uint64_t{static_cast<uint32_t>(file.fileSizeKB)} << 10));
    const Clock::time_point start = Clock::now();
    const int32_t handle = session.Api().DownLoadByRecordFile(session.LoginHandle(), 0, &file, request.target.path.c_str(),
                                                              &DownloadProgress::OnProgress, &progress);
    // Zero counts as a failure too; a running download has a positive handle.
    if (handle <= 0) RefuseStart(session, request, handle);
    OpenStream stream(session.Api().StopDownLoad, handle);
    ProgressBar bar(request.progress);
    const Ending arrived = Transfer(session, progress, bar, start);
    // Taken before the settling wait and the close, so these do not lower the reported rate.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The other endings skip this wait: after an interruption or a failure no last frames are
    // owed.
    if (arrived == Ending::kComplete) AwaitLastFrames(progress);
    stream.Stop();  // closes the file
    if (standardOutput) standardOutput->Finish();
    bar.Finish();
    const DownloadProgress::State state = progress.Snapshot();
    // The file's last bytes are written when it is closed; the stop reports
    // it when they could not be.
    Ending ending = arrived;
    // For example, all bytes arrived but the last write at closing failed: the state is complete
    // and diskFull at once, and the command must not report success.
    if (ending == Ending::kComplete && state.diskFull) ending = Ending::kDiskFull;
    // With position 0 and an early end, such as Ctrl-C before the first frame, there is nothing
    // worth keeping and the leftover is removed; from the first received byte on, the file stays.
    const bool kept = ending == Ending::kComplete || state.position > 0;
    if (!kept) request.target.RemoveLeftover();
    return Report(ending, request, state, seconds, kept);
}

}  // namespace

const Command& DownloadCommand() {
    static const Command command{
        "download", "(--index N [span options] | --at TIME) [--channel N] [options] FILE",
        "download one recording into an AVI or plain stream file",
        "Downloads one recording of a channel into FILE, chosen by its number in the records list of the "
        "span (--index) or by a time it covers (--at). A FILE whose name contains \".avi\" (lower case) "
        "becomes an AVI file (H.264 video, 16-bit PCM audio); any other name gets the device's plain "
        "stream. Shows a progress bar and ends when the whole recording has arrived. Ctrl-C, SIGTERM or SIGHUP stops the "
        "download and closes the file, which then holds what was received.",
        &AddOptions, &Run, 1};
    return command;
}
