// pexa events: device messages and disconnection notices as they arrive.
#include "AdapterSession.h"
#include "CliFailure.h"
#include "Command.h"
#include "Console.h"
#include "DeviceTerms.h"
#include "JsonOutput.h"
#include "OptionValues.h"
#include "TimeText.h"
#include "Wakeup.h"

#include <QJsonArray>
#include <QJsonObject>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The pause between two rounds in Run. It also bounds how late the end of --seconds is noticed
// when nothing wakes the loop.
constexpr int kPollMs = 200;

void AddOptions(QCommandLineParser& parser) {
    parser.addOption({{"s", "seconds"}, "Listen this long (default: until Ctrl-C).", "SECONDS"});
    jsonoutput::AddOption(parser);
}

std::string TimeOfDay(std::time_t when) {
    return timetext::FormatTimeOfDay(static_cast<uint32_t>(when));
}

// "channels 2=1 5=1" for the status bytes that are set.
std::string Statuses(const DeviceEvents::Event& event) {
    // Each set channel adds its own leading space: status bytes 0, 0, 1 give " 2=1" and so
    // "channels 2=1". Channels are numbered from 0 as they stand in the array.
    std::string text;
    for (int32_t channel = 0; channel < event.statusLength; ++channel) {
        const uint8_t status = event.status[static_cast<size_t>(channel)];
        if (status != 0) text += console::Format(" %d=%u", channel, status);
    }
    // Also the answer for a message without status bytes, whose statusLength is 0.
    return text.empty() ? "all clear" : "channels" + text;
}

// One line per event:
// {"time": "...", "timeSeconds": N, "login": 1, "event": "message", "code": 1,
//  "name": "motion", "statuses": [{"channel": 2, "status": 1}]}
// {"time": ..., "timeSeconds": N, "login": 1, "event": "disconnected",
//  "address": "192.168.1.64", "port": 8000}
void PrintJson(const DeviceEvents::Event& event) {
    QJsonObject object;
    jsonoutput::AddTime(object, "time", static_cast<uint32_t>(event.when));
    object.insert("login", event.login);
    if (event.kind == DeviceEvents::Event::Kind::kMessage) {
        QJsonArray statuses;
        for (int32_t channel = 0; channel < event.statusLength; ++channel) {
            const uint8_t status = event.status[static_cast<size_t>(channel)];
            // Clear channels are left out, so "statuses" is an empty array when none is set, but
            // the member is still there for a script to read.
            if (status != 0) statuses.append(QJsonObject{{"channel", channel}, {"status", status}});
        }
        object.insert("event", "message");
        object.insert("code", event.code);
        object.insert("name", QString::fromStdString(deviceterms::MessageName(event.code)));
        object.insert("statuses", statuses);
    } else {
        object.insert("event", "disconnected");
        object.insert("address", jsonoutput::Text(event.address));
        object.insert("port", event.port);
    }
    jsonoutput::Print(object);
}

void PrintText(const DeviceEvents::Event& event) {
    if (event.kind == DeviceEvents::Event::Kind::kMessage) {
        console::Out(console::Format("%s  login %d  %s (code %d)  %s", TimeOfDay(event.when).c_str(), event.login,
                                     deviceterms::MessageName(event.code).c_str(), event.code, Statuses(event).c_str()));
        return;
    }
    console::Out(console::Format("%s  login %d  disconnected (%s:%d)", TimeOfDay(event.when).c_str(), event.login,
                                 event.address.c_str(), event.port));
}

// Prints what arrived; false once this log-in was disconnected.
bool PrintEvents(AdapterSession& session, bool json) {
    bool connected = true;
    for (const DeviceEvents::Event& event : session.Events().Take()) {
        if (json)
            PrintJson(event);
        else
            PrintText(event);
        // A notice for another log-in is printed but does not end the command.
        if (event.kind == DeviceEvents::Event::Kind::kDisconnect && event.login == session.LoginHandle())
            connected = false;
    }
    return connected;
}

// Listens until the time is up, a signal comes, standard output fails or the device disconnects.
// Each round prints first and then tests for a stop, so what has arrived is shown before the loop
// is left.
ExitCode Run(CommandContext& context) {
    const double seconds = options::Seconds(context.parser, "seconds", 864000, 0);
    const bool json = jsonoutput::Asked(context.parser);
    if (json) console::SetQuiet(true);  // nothing but the objects
    AdapterSession session(context.settings);
    // OnMessage drops messages while this is off, so it is switched on before the callback is set
    // and before the log-in, and the first messages are not missed.
    session.Events().QueueMessages(true);
    session.Api().SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&DeviceEvents::OnMessage),
                                     &session.Events());
    session.Login();
    console::Status("listening to " + session.Target().address.ToString() +
                 (seconds > 0 ? console::Format(" for %g s", seconds) : std::string(" until Ctrl-C")));
    // Counted from after the log-in, so a slow log-in does not shorten the listening time.
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Zero seconds means no time limit; end is then not looked at.
    while (seconds <= 0 || Clock::now() < end) {
        if (!PrintEvents(session, json)) throw CliFailure(ExitCode::kNotAnswering, "the device stopped answering");
        // A closed pipe, as when the reader of the output has quit, ends the listening instead of
        // leaving it to run unseen.
        if (wakeup::Interrupted() || console::OutFailure() != 0) break;
        wakeup::Wait(kPollMs);
    }
    // Collects what came in after the last round, for example during the final wait. A
    // disconnection found here still ends the command with the error, ahead of the code for a
    // signal.
    if (!PrintEvents(session, json)) throw CliFailure(ExitCode::kNotAnswering, "the device stopped answering");
    // Stopped before its time, as a download is: 128 + the signal's number,
    // also without --seconds, so a script tells a stop from a full run.
    if (wakeup::Interrupted()) return StoppedBySignal(wakeup::StopSignal());
    return ExitCode::kOk;
}

}  // namespace

const Command& EventsCommand() {
    static const Command command{
        "events", "[--seconds S] [--json]", "show device messages and disconnection notices as they arrive",
        "Logs in and prints every device message (its kind and code, and the channels whose status is "
        "set) and "
        "every disconnection notice as it arrives, for --seconds or until Ctrl-C. A disconnection of "
        "this log-in ends it with exit code 9.",
        &AddOptions, &Run, 0};
    return command;
}
