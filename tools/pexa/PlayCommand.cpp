// pexa play: plays a recording (by file) or a time span back, with seek,
// speed, pause and resume, and prints the frames received.
#include "AdapterSession.h"
#include "CliFailure.h"
#include "Command.h"
#include "Console.h"
#include "FrameCounter.h"
#include "OpenStream.h"
#include "OptionValues.h"
#include "PlaybackSpeed.h"
#include "RecordChoice.h"
#include "RecordSearch.h"
#include "RecordTable.h"
#include "StreamFigures.h"
#include "TimeText.h"
#include "Wakeup.h"

#include <chrono>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// The wait between two rounds of checks in Player::Run, so a limit or a pause can be noticed about
// this much late.
constexpr int kPollMs = 100;

// What the command line asked for, with defaults filled in. span is set in both forms, because Run
// needs its channel before any playback is opened.
struct Request {
    std::optional<RecordChoice> choice;  // by file; else by time
    RecordSpan span;
    double seconds = 10;
    double idle = 3;
    std::optional<int32_t> seek;
    std::optional<PlaybackSpeed> speed;
    std::optional<double> pauseAfter;
    // Set whenever pauseAfter is set and never earlier than it. Player::ApplyPause reads it
    // without testing it and relies on that.
    std::optional<double> resumeAfter;
};

void AddOptions(QCommandLineParser& parser) {
    RecordSpan::AddOptions(parser);
    RecordChoice::AddOptions(parser);
    parser.addOption({{"s", "seconds"}, "Play for at most this long (default 10).", "SECONDS"});
    parser.addOption({"idle", "End when nothing arrives for this long while playing, the end of the "
                              "recording (default 3; 0: never).",
                      "SECONDS"});
    parser.addOption({"seek", "Go to this second of the playback first.", "SECONDS"});
    parser.addOption({"speed", "Play 2, 4, 8 or 16 times faster, or 1/2 .. 1/16 as fast.", "FACTOR"});
    parser.addOption({"pause-after", "Pause this many seconds after the start.", "SECONDS"});
    parser.addOption({"resume-after", "Resume this many seconds after the start (default: one second "
                                      "after pausing).",
                      "SECONDS"});
}

Request ReadRequest(const CommandContext& context) {
    const QCommandLineParser& parser = context.parser;
    Request request;
    // The choice by file goes first: with --index, --from and --to belong to the span whose list
    // is searched and do not select playback by time.
    if (RecordChoice::Asked(parser)) {
        request.choice = RecordChoice::Read(parser);
        request.span = request.choice->span;
    } else {
        if (!parser.isSet("from") || !parser.isSet("to"))
            throw CliFailure(ExitCode::kUsage, "play wants --index N or --at TIME (by file), or --from and --to (by time)");
        request.span = RecordSpan::Read(parser);
    }
    request.seconds = options::Seconds(parser, "seconds", 86400, 10);
    request.idle = options::Seconds(parser, "idle", 86400, 3);
    // The bounds 0 to INT32_MAX make the narrowing cast lossless.
    if (const auto seek = options::OptionalInt(parser, "seek", 0, INT32_MAX)) request.seek = static_cast<int32_t>(*seek);
    if (const auto speed = options::Text(parser, "speed")) request.speed = PlaybackSpeed::Parse(*speed);
    if (parser.isSet("pause-after")) {
        request.pauseAfter = options::Seconds(parser, "pause-after", 86400, 0);
        // Both times count from the start, not from each other: --pause-after 5 alone resumes at
        // 6, and with --resume-after 8 the pause lasts three seconds.
        request.resumeAfter = options::Seconds(parser, "resume-after", 86400, *request.pauseAfter + 1);
        // Equal times are accepted; ApplyPause then pauses and resumes within one call.
        if (*request.resumeAfter < *request.pauseAfter)
            throw CliFailure(ExitCode::kUsage, "--resume-after lies before --pause-after");
    } else if (parser.isSet("resume-after")) {
        throw CliFailure(ExitCode::kUsage, "--resume-after needs --pause-after");
    }
    return request;
}

// Opens the playback by file or by time and returns the adapter's handle, which Run takes as a
// refusal when it is 0 or less. Either way the adapter gets the address of counter for its data
// callback, so counter must outlive the playback.
int32_t Start(AdapterSession& session, const Request& request, FrameCounter& counter) {
    const AdapterApi& api = session.Api();
    if (request.choice) {
        // Pick searches the device and throws when nothing matches, so a missing recording is
        // reported before a playback is requested.
        const RecordFileInfo file = request.choice->Pick(session);
        console::Status("playing " + recordtable::Describe(file));
        return api.PlaybackByRecordFile(session.LoginHandle(), 0, &file, nullptr, &FrameCounter::OnData, &counter);
    }
    const RecordSpan& span = request.span;
    // The search only answers whether the span holds anything. It gives an empty span its own exit
    // code instead of leaving it to look like a refused playback.
    if (SearchRecordings(session, span).empty())
        throw CliFailure(ExitCode::kNoRecording, console::Format("channel %d has no recording from %s to %s", span.channel,
                                                                 timetext::FormatLocal(span.from).c_str(),
                                                                 timetext::FormatLocal(span.to).c_str()));
    console::Status(console::Format("playing channel %d from %s to %s", span.channel, timetext::FormatLocal(span.from).c_str(),
                                 timetext::FormatLocal(span.to).c_str()));
    return api.PlaybackByTime(session.LoginHandle(), span.channel, span.from, span.to, nullptr, &FrameCounter::OnData,
                              &counter);
}

// Reports a control and its outcome. A refusal only changes the text, so the playback carries on
// without that control.
void Announce(const std::string& what, bool done) { console::Status("  " + what + (done ? "" : ": refused by the device")); }

// Needs the handle of an opened playback. The seek is sent before the speed, and a refused seek
// does not hold the speed back.
void ApplyStartControls(const AdapterApi& api, int32_t stream, const Request& request) {
    if (request.seek)
        Announce(console::Format("seek to second %d", *request.seek), api.SeekPlayBack(stream, *request.seek, -1, 0, 0) != 0);
    if (request.speed)
        Announce("speed " + request.speed->ToString(),
                 api.PlaybackControl(stream, request.speed->code, request.speed->exponent) != 0);
}

// Why Player::Run returned. Run prints it in the summary and gives a lost device and an interrupt
// exit codes of their own.
enum class Ending { kTimeUp, kIdle, kInterrupted, kDisconnected, kOutputGone };

// Watches one playback by polling. The frames themselves go to the counter through the adapter's
// callback; this class only reads snapshots of it. It keeps references to the session, request and
// counter, which must outlive it, and leaves stopping the stream to Run.
class Player {
public:
    // Time zero is the construction, which Run does after the start controls, so the time those
    // calls take does not count towards --seconds or --pause-after.
    Player(AdapterSession& session, const Request& request, const FrameCounter& counter, int32_t stream)
        : m_session(session), m_request(request), m_counter(counter), m_stream(stream), m_start(Clock::now()) {}

    // The endings are tested before the pause, so no control is sent once one applies: with
    // --seconds 10 and --pause-after 10 the playback ends without pausing. When several endings
    // hold at once, the first test decides. One reading of the clock serves the whole round.
    Ending Run() {
        for (;;) {
            const double elapsed = Elapsed();
            if (wakeup::Interrupted()) return Ending::kInterrupted;
            if (console::OutFailure() != 0) return Ending::kOutputGone;
            if (m_session.Disconnected()) return Ending::kDisconnected;
            if (elapsed >= m_request.seconds) return Ending::kTimeUp;
            if (WentQuiet(elapsed)) return Ending::kIdle;
            ApplyPause(elapsed);
            PrintSecond(elapsed);
            wakeup::Wait(kPollMs);
        }
    }
    Clock::time_point Start() const { return m_start; }
    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - m_start).count(); }

private:
    // Pauses once and resumes once. The flags are set before the adapter is asked, so a refused
    // call is reported once and not repeated every round; m_resumed prevents a second pause, since
    // elapsed stays past pauseAfter.
    void ApplyPause(double elapsed) {
        const AdapterApi& api = m_session.Api();
        if (m_request.pauseAfter && !m_paused && !m_resumed && elapsed >= *m_request.pauseAfter) {
            m_paused = true;
            Announce(console::Format("pause at %.1f s", elapsed), api.PausePlayback(m_stream, 0, 0, 1) != 0);
        }
        // m_paused implies pauseAfter, and ReadRequest then always fills resumeAfter, so the
        // dereference has a value.
        if (m_paused && elapsed >= *m_request.resumeAfter) {
            m_paused = false;
            m_resumed = true;
            // Restarts the quiet time. Without this, a pause of 5 s with --idle 3 could end the
            // playback in the next round, before new frames had a chance to arrive.
            m_lastChange = Clock::now();
            Announce(console::Format("resume at %.1f s", elapsed), api.PausePlayback(m_stream, 0, 0, 0) != 0);
        }
    }

    // Nothing new for --idle seconds while playing: the recording has ended.
    bool WentQuiet(double elapsed) {
        const FrameCounter::Counts counts = m_counter.Snapshot();
        // Video and audio are added up, so a recording that delivers only one of them still counts
        // as playing.
        const uint64_t frames = counts.videoFrames + counts.audioFrames;
        if (frames != m_lastFrames) {
            m_lastFrames = frames;
            m_lastChange = Clock::now();
        }
        // The count above is updated before this return, so it stays current during a pause. With
        // the default of 3, a playback that never delivers a frame ends about 3 s after the start.
        if (m_request.idle <= 0 || m_paused || elapsed < m_request.idle) return false;
        return std::chrono::duration<double>(Clock::now() - m_lastChange).count() >= m_request.idle;
    }

    // Prints at most one line per whole second, beginning with second 1. Seconds missed by a late
    // round are not made up: after 4.9 s, a round at 6.1 s prints only the line for 6.
    void PrintSecond(double elapsed) {
        const int second = static_cast<int>(elapsed);
        if (second <= m_lastSecond) return;
        m_lastSecond = second;
        const FrameCounter::Counts counts = m_counter.Snapshot();
        // The casts match %llu, because uint64_t need not be unsigned long long on every platform.
        console::Status(console::Format("  %3d s  %6llu frames (%llu key)  %6llu audio%s", second,
                                     static_cast<unsigned long long>(counts.videoFrames),
                                     static_cast<unsigned long long>(counts.keyFrames),
                                     static_cast<unsigned long long>(counts.audioFrames), m_paused ? "  (paused)" : ""));
    }

    AdapterSession& m_session;
    const Request& m_request;
    const FrameCounter& m_counter;
    int32_t m_stream;
    Clock::time_point m_start;
    // When the frame total last changed, or when the playback was resumed if that is later.
    Clock::time_point m_lastChange = Clock::now();
    uint64_t m_lastFrames = 0;
    int m_lastSecond = 0;
    bool m_paused = false;
    bool m_resumed = false;
};

std::string EndingText(Ending ending) {
    switch (ending) {
    case Ending::kTimeUp: return "time up";
    case Ending::kIdle: return "end of the recording";
    case Ending::kInterrupted: return std::string("stopped by ") + wakeup::StopReason();
    case Ending::kDisconnected: return "the device stopped answering";
    case Ending::kOutputGone: return "standard output cannot be written";
    }
    // Every enumerator returns above; this only gives the function a value on all paths.
    return "";
}

// Options are checked before the login, so a usage error needs no device. From there the order is
// fixed: channel check, counter, playback, controls, watching, stop, summary.
ExitCode Run(CommandContext& context) {
    const Request request = ReadRequest(context);
    AdapterSession session(context.settings);
    session.Login();
    session.RequireChannel(request.span.channel);
    // The session holds the counter because the adapter's callback writes to it; a local object
    // would be gone as soon as Run was left.
    auto& counter = session.Keep(std::make_shared<FrameCounter>());
    const int32_t handle = Start(session, request, counter);
    if (handle <= 0) {
        // The handle alone does not tell a lost connection from a refusal, so the session is asked
        // before the exit code is chosen.
        if (session.DisconnectedAfterRefusal()) throw CliFailure(ExitCode::kNotAnswering, "the device stopped answering");
        throw CliFailure(ExitCode::kFailed, "the device refused the playback");
    }
    OpenStream stream(session.Api().StopPlayback, handle);
    ApplyStartControls(session.Api(), handle, request);
    Player player(session, request, counter, handle);
    const Ending ending = player.Run();
    // The playback is stopped before the time and the counts are read for the summary.
    stream.Stop();
    const double seconds = player.Elapsed();
    const FrameCounter::Counts counts = counter.Snapshot();
    console::Out(console::Format("played %.1f s (%s): ", seconds, EndingText(ending).c_str()) +
                 streamfigures::Describe(counts, player.Start()));
    // Thrown only after the summary, so the frames received before the connection was lost are
    // still reported.
    if (ending == Ending::kDisconnected) throw CliFailure(ExitCode::kNotAnswering, "the device stopped answering");
    if (ending == Ending::kInterrupted) return StoppedBySignal(wakeup::StopSignal());
    return ExitCode::kOk;
}

}  // namespace

// The command is built on the first call, and the reference stays valid for the rest of the
// program.
const Command& PlayCommand() {
    static const Command command{
        "play", "(--index N | --at TIME | --from TIME --to TIME) [--channel N] [options]",
        "play a recording or a time span back and count the frames",
        "Plays back one recording (--index N in the records list of the span, or --at TIME) or a time "
        "span of a channel (--from and --to without --index), printing the frames received each second. "
        "--seek, --speed, --pause-after and --resume-after drive the playback while it runs. It ends "
        "after --seconds, at the end of the recording, or at Ctrl-C.",
        &AddOptions, &Run, 0};
    return command;
}
