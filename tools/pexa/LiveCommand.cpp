// pexa live: a few seconds of a channel's live video, counted, optionally
// stored as a plain stream file.
#include "AdapterSession.h"
#include "CliFailure.h"
#include "Command.h"
#include "Console.h"
#include "FrameCounter.h"
#include "OpenStream.h"
#include "OptionValues.h"
#include "Paths.h"
#include "StreamFigures.h"
#include "TargetFile.h"
#include "Wakeup.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// Also bounds how late Watch notices a lost connection or a failed write: about a tenth of a
// second.
constexpr int kPollMs = 100;
constexpr int32_t kMainStream = 0;
constexpr int32_t kSubStream = 2;

// What the command line asked for, already checked. At most one of `output` and `toStandardOutput`
// is set; with neither, the frames are only counted.
struct Request {
    int32_t channel = 0;
    double seconds = 3;
    bool subStream = false;
    std::optional<TargetFile> output;
    bool toStandardOutput = false;  // -o -: the plain stream on standard output
};

void AddOptions(QCommandLineParser& parser) {
    parser.addOption({{"c", "channel"}, "Channel number, from 0 (default 0).", "N"});
    parser.addOption({{"s", "seconds"}, "How long to watch (default 3).", "SECONDS"});
    parser.addOption({"substream", "Ask for the channel's second stream."});
    parser.addOption({{"o", "output"}, "Also store the frames in FILE (the device's plain stream; \"-\": standard "
                                       "output, and the report goes to standard error).",
                      "FILE"});
    parser.addOption({"overwrite", "Replace the output file if it exists."});
    parser.addOption({"to-terminal", "Write the stream even when the output is a terminal."});
}

// Runs before the log-in, so a bad option is reported without contacting the device.
Request ReadRequest(const CommandContext& context) {
    Request request;
    request.channel = static_cast<int32_t>(options::Int(context.parser, "channel", 0, INT32_MAX, 0));
    request.seconds = options::Seconds(context.parser, "seconds", 86400, 3);
    request.subStream = context.parser.isSet("substream");
    const auto output = options::Text(context.parser, "output");
    const bool toTerminal = context.parser.isSet("to-terminal");
    if (output && *output == "-") {
        // "-" is not a file name here, so --overwrite has no effect on it; what matters is whether
        // a terminal would receive the binary stream.
        RefuseBinaryToTerminal(StandardOutputIsTerminal(), toTerminal, *output);
        request.toStandardOutput = true;
    } else if (output) {
        request.output = TargetFile::Check(*output, context.parser.isSet("overwrite"), false);
        // A path can lead to a terminal as well, so a special file gets the same check as "-".
        if (request.output->special) RefuseBinaryToTerminal(IsTerminalDevice(request.output->path), toTerminal, *output);
    }
    return request;
}

// Returns null when nothing is to be stored, which FrameCounter accepts. Otherwise the counter
// becomes the owner and closes the file, standard output included.
std::FILE* OpenOutput(const Request& request) {
    if (request.toStandardOutput) return console::BinaryStandardOutput();
    if (!request.output) return nullptr;
    // "wb" empties an existing file at once, so this must not be called before the old content may
    // go.
    std::FILE* file = paths::OpenFile(request.output->path, "wb");
    if (file == nullptr)
        throw CliFailure(ExitCode::kUnwritableTarget, "cannot write " + request.output->path + ": " + std::strerror(errno));
    return file;
}

// Watches until the time is up (or the output cannot take more); false when
// the device dropped the connection first.
bool Watch(AdapterSession& session, const FrameCounter& counter, Clock::time_point start, double seconds) {
    // Turns fractional seconds into whole clock ticks: 2.5 becomes 2500 ms on a clock that counts
    // milliseconds.
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        // Tested before the stop signal, so a lost connection is reported as such even if Ctrl-C
        // arrives in the same round.
        if (session.Disconnected()) return false;
        // True only says that the device was still there; Run finds out afterwards whether a
        // signal or a failed write ended the wait.
        if (wakeup::Interrupted() || counter.Snapshot().writeFailed) return true;
        wakeup::Wait(kPollMs);
    }
    return true;
}

ExitCode Run(CommandContext& context) {
    const Request request = ReadRequest(context);
    // Must come before anything is printed, or report text would end up in the middle of the
    // stream.
    if (request.toStandardOutput) console::ResultsToStandardError();
    AdapterSession session(context.settings);
    session.Login();
    session.RequireChannel(request.channel);
    // The file is opened only after the log-in and the channel check, so a failure there leaves an
    // existing file untouched. The session holds the counter because the callback gets a bare
    // pointer to it, which must stay valid while the stream can still deliver data.
    auto& counter = session.Keep(std::make_shared<FrameCounter>(OpenOutput(request)));

    // Taken before the stream is opened, as frames may arrive before StartRealPlay returns.
    const Clock::time_point start = Clock::now();
    const int32_t handle = session.Api().StartRealPlay(session.LoginHandle(), request.channel,
                                                       request.subStream ? kSubStream : kMainStream, 0,
                                                       &FrameCounter::OnData, &counter);
    // Zero and negative handles both mean that no stream was opened, so there is nothing to stop.
    if (handle <= 0) {
        // An output file is left only for a stream that ran.
        counter.CloseOutput();
        // Comes after the close because Windows normally does not delete a file that is still
        // open.
        if (request.output) request.output->RemoveLeftover();
        if (session.DisconnectedAfterRefusal()) throw CliFailure(ExitCode::kNotAnswering, "the device stopped answering");
        throw CliFailure(ExitCode::kFailed, console::Format("the device refused live video of channel %d", request.channel));
    }
    OpenStream stream(session.Api().StopRealPlay, handle);
    const bool answering = Watch(session, counter, start, request.seconds);
    // The stream has to end before the file is closed: a frame arriving after the close would be
    // counted but not stored.
    stream.Stop();
    // The time that really passed, including opening and stopping, so a request for 3 s may report
    // slightly more.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Closed before the snapshot is taken, so that an error found only on closing is part of the
    // counts.
    const bool stored = counter.CloseOutput();

    const FrameCounter::Counts counts = counter.Snapshot();
    // Printed before the outcome is judged, so the figures are shown even when the command then
    // fails.
    console::Out(console::Format("live channel %d for %.1f s: ", request.channel, seconds) +
                 streamfigures::Describe(counts, start));
    if (request.output && stored) console::Status("stored in " + request.output->path);
    // Only one exit code can be returned, so the order of these checks ranks the causes: lost
    // connection, failed write, stop signal, no video.
    if (!answering) throw CliFailure(ExitCode::kNotAnswering, "the device stopped answering");
    if (!stored) {
        // 0 means that the system gave no reason, and strerror would then describe a success.
        const std::string reason = counts.writeError != 0 ? std::strerror(counts.writeError) : "the write failed";
        throw CliFailure(ExitCode::kUnwritableTarget,
                         (request.toStandardOutput ? std::string("cannot write to standard output: ")
                                                   : "cannot write " + request.output->path + ": ") + reason);
    }
    // Tested before the frame count, so Ctrl-C before the first frame gives 130 and not a
    // complaint about missing video.
    if (wakeup::Interrupted()) return StoppedBySignal(wakeup::StopSignal());
    // Audio alone does not count: a stream with sound but no picture ends here too.
    if (counts.videoFrames == 0)
        throw CliFailure(ExitCode::kNotAnswering, console::Format("the device sent no video in %.1f s", seconds));
    return ExitCode::kOk;
}

}  // namespace

const Command& LiveCommand() {
    static const Command command{
        "live", "[--channel N] [--seconds S] [--substream] [--output FILE|-] [--overwrite]", "watch a channel's live video for a few seconds",
        "Opens the channel's live video for some seconds (or until Ctrl-C) and reports the frames, key "
        "frames and audio frames received, the frame rate, the bit rate and the picture size. With "
        "--output the frames are stored as the device's plain stream.",
        &AddOptions, &Run, 0};
    return command;
}
