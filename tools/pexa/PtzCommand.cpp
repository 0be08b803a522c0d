// pexa ptz: one named pan/tilt/zoom action.
#include "AdapterSession.h"
#include "ArgumentText.h"
#include "CliFailure.h"
#include "Command.h"
#include "Console.h"
#include "NumberText.h"
#include "OptionValues.h"
#include "PtzActions.h"
#include "Wakeup.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The longest single wait asked for in RunFor, which keeps the stop of a short move close to its
// time.
constexpr int kPollMs = 50;

// One action ready to send. The meaning of params depends on the kind: a continuous action has its
// speed in value2, a numbered one its number in value1, and a raw code uses all three values.
struct Request {
    PtzAction action{};
    int32_t channel = 0;
    PtzParams params{};
    double runSeconds = 1;  // continuous actions: how long before the stop; 0 leaves it running
    bool stopOnly = false;
};

// Built from the action table, so the list in the error messages follows any change there. The
// actions that need a number are shown with an N after the name.
std::string ActionList() {
    std::string text = "Actions:";
    for (const PtzAction& action : PtzActions())
        text += console::Format("\n  %-12s %s%s", action.name, action.kind == PtzAction::Kind::kContinuous ? "" : "N  ",
                                action.meaning);
    return text;
}

void AddOptions(QCommandLineParser& parser) {
    parser.addPositionalArgument("ACTION", "The action, as listed above.");
    parser.addPositionalArgument("N", "The preset, auxiliary output or code number.", "[N]");
    parser.addOption({{"c", "channel"}, "Channel number, from 0 (default 0).", "N"});
    parser.addOption({"speed", "Speed of a move or lens action, 1 to 15 (default 4).", "N"});
    parser.addOption({"for", "Run a move or lens action this long, then stop it (default 1; 0: leave it "
                             "running).",
                      "SECONDS"});
    parser.addOption({"stop", "Only send the stop of the action."});
    parser.addOption({"value1", "code: first value.", "N"});
    parser.addOption({"value2", "code: second value.", "N"});
    parser.addOption({"value3", "code: third value.", "N"});
}

// Reads the number after the action. The arguments include the action name itself, so exactly two
// are expected: "preset-goto 3" passes, "preset-goto" alone does not.
int32_t NumberArgument(const QStringList& arguments, const PtzAction& action) {
    if (arguments.size() != 2)
        throw CliFailure(ExitCode::kUsage, std::string("ptz ") + action.name + " wants a number, as \"ptz " +
                                               action.name + " 3\"");
    const auto number = numbertext::ParseInt(argtext::Bytes(arguments[1]));
    // The range is checked on the wide value, before the cast below could cut it off.
    if (!number || *number < 0 || *number > INT32_MAX)
        throw CliFailure(ExitCode::kUsage, "\"" + argtext::Bytes(arguments[1]) + "\" is not a number from 0");
    return static_cast<int32_t>(*number);
}

// Turns the command line into a Request without touching the device. Each kind reads only its own
// options, so --speed has no effect on a preset, nor --value1 on a move.
Request ReadRequest(const CommandContext& context) {
    const QCommandLineParser& parser = context.parser;
    if (context.arguments.isEmpty()) throw CliFailure(ExitCode::kUsage, "ptz wants an action\n" + ActionList());
    const std::string name = argtext::Bytes(context.arguments[0]);
    const auto action = FindPtzAction(name);
    if (!action) throw CliFailure(ExitCode::kUsage, "unknown PTZ action \"" + name + "\"\n" + ActionList());
    Request request;
    // A copy of the table row, because a raw action overwrites its code below.
    request.action = *action;
    request.channel = static_cast<int32_t>(options::Int(parser, "channel", 0, INT32_MAX, 0));
    request.stopOnly = parser.isSet("stop");
    switch (action->kind) {
    case PtzAction::Kind::kContinuous:
        if (context.arguments.size() != 1) throw CliFailure(ExitCode::kUsage, "ptz " + name + " takes no number");
        // The speed is filled in for --stop too, so a stop sent alone carries a speed like one
        // sent after a move.
        request.params.value2 = static_cast<int32_t>(options::Int(parser, "speed", 1, 15, 4));
        request.runSeconds = options::Seconds(parser, "for", 3600, 1);
        break;
    case PtzAction::Kind::kNumbered:
        request.params.value1 = NumberArgument(context.arguments, *action);
        // The flag comes from the table: "aux-off 3" sends code 14 with value1 3 and stop 1.
        request.params.stop = action->stop;
        break;
    case PtzAction::Kind::kRaw:
        // For "code 12" the placeholder -1 becomes 12 here; the shared table is left as it was.
        request.action.code = NumberArgument(context.arguments, *action);
        request.params.value1 = static_cast<int32_t>(options::Int(parser, "value1", INT32_MIN, INT32_MAX, 0));
        request.params.value2 = static_cast<int32_t>(options::Int(parser, "value2", INT32_MIN, INT32_MAX, 0));
        request.params.value3 = static_cast<int32_t>(options::Int(parser, "value3", INT32_MIN, INT32_MAX, 0));
        // A raw code is sent once, so --stop sets the flag on that single command instead of
        // choosing a separate path in Run.
        request.params.stop = request.stopOnly ? 1 : 0;
        break;
    }
    return request;
}

// The adapter answers 0 for a code it has no command for as for a device's
// refusal: the code tells the two apart.
[[noreturn]] void Refused(const Request& request) {
    if (!AdapterHasPtzCommand(request.action.code))
        throw CliFailure(ExitCode::kFailed,
                         console::Format("the adapter refused PTZ code %d: it has no command for that code (codes "
                                         "with a command: 0 to 9, 11 to 14, 32 to 35, 37 to 45)",
                                         request.action.code));
    throw CliFailure(ExitCode::kFailed, console::Format("the device refused PTZ %s (code %d) on channel %d",
                                                        request.action.name, request.action.code, request.channel));
}

// Sends the action with the given stop flag, which replaces the one in the request. Everything
// else is the same for start and stop, so both carry the same code and speed. It returns only on
// success, because Refused always throws.
void Send(const AdapterSession& session, const Request& request, uint8_t stop, const char* what) {
    PtzParams params = request.params;
    params.stop = stop;
    if (session.Api().SendPtzCtrl(session.LoginHandle(), request.channel, request.action.code, &params, 0, 0, 0) == 0)
        Refused(request);
    console::Out(console::Format("ptz %s %s (code %d, channel %d)", request.action.name, what, request.action.code,
                                 request.channel));
}

void RunFor(double seconds) {
    // The cast turns fractional seconds such as 0.5 into the clock's own ticks. A steady clock
    // keeps the length of the run independent of changes to the system time.
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end && !wakeup::Interrupted()) wakeup::Wait(kPollMs);
}

// Numbered and raw actions are one command and end here at once. A continuous action is started,
// left to run and then stopped, unless --stop or --for 0 asks for only one half of that.
ExitCode Run(CommandContext& context) {
    const Request request = ReadRequest(context);
    AdapterSession session(context.settings);
    session.Login();
    session.RequireChannel(request.channel);
    // Tested before stopOnly, because a raw code already carries --stop in its own flag.
    if (request.action.kind != PtzAction::Kind::kContinuous) {
        Send(session, request, request.params.stop, "sent");
        return ExitCode::kOk;
    }
    if (request.stopOnly) {
        Send(session, request, 1, "stopped");
        return ExitCode::kOk;
    }
    Send(session, request, 0, "started");
    // With --for 0 the action is left running; a later call with --stop can end it.
    if (request.runSeconds <= 0) return ExitCode::kOk;
    RunFor(request.runSeconds);
    // Also reached when an interrupt cuts RunFor short, so the started action is not left running.
    Send(session, request, 1, "stopped");
    return ExitCode::kOk;
}

}  // namespace

const Command& PtzCommand() {
    static const Command command{
        "ptz", "ACTION [N] [--channel N] [--speed N] [--for SECONDS] [--stop]",
        "steer a pan/tilt/zoom camera (up, zoom-in, preset-goto 3, ...)",
        "Sends one pan/tilt/zoom action to a channel. A move or lens action (up, zoom-in, ...) runs for "
        "--for seconds and is then stopped; presets and auxiliary outputs take a number. Actions and "
        "their client codes: up 0, down 1, left 2, right 3, zoom-in 4, zoom-out 5, focus-near 6, "
        "focus-far 7, iris-open 8, iris-close 9, aux-on/aux-off 14, up-left 32, up-right 33, "
        "down-left 34, down-right 35, preset-set 37, preset-clear 38, preset-goto 39; \"code N\" sends "
        "any other code.",
        &AddOptions, &Run, 2};
    return command;
}
