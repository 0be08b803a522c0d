// pexa events: device messages and disconnection notices as they arrive.
#include "AdapterSession.h"
#include "CliFailure.h"
#include "Command.h"
#include "Console.h"
#include "OptionValues.h"
#include "Wakeup.h"

#include <QDateTime>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 200;

void AddOptions(QCommandLineParser& parser) {
    parser.addOption({{"s", "seconds"}, "Listen this long (default: until Ctrl-C).", "SECONDS"});
}

std::string TimeOfDay(std::time_t when) {
    return QDateTime::fromSecsSinceEpoch(when, Qt::LocalTime).toString("hh:mm:ss").toStdString();
}

// "channels 2=1 5=1" for the status bytes that are set.
std::string Statuses(const DeviceEvents::Event& event) {
    std::string text;
    for (int32_t channel = 0; channel < event.statusLength; ++channel) {
        const uint8_t status = event.status[static_cast<size_t>(channel)];
        if (status != 0) text += console::Format(" %d=%u", channel, status);
    }
    return text.empty() ? "all clear" : "channels" + text;
}

// Prints what arrived; false once this log-in was disconnected.
bool PrintEvents(AdapterSession& session) {
    bool connected = true;
    for (const DeviceEvents::Event& event : session.Events().Take()) {
        if (event.kind == DeviceEvents::Event::Kind::kMessage) {
            console::Out(console::Format("%s  login %d  message %d  %s", TimeOfDay(event.when).c_str(), event.login,
                                         event.code, Statuses(event).c_str()));
            continue;
        }
        console::Out(console::Format("%s  login %d  disconnected (%s:%d)", TimeOfDay(event.when).c_str(), event.login,
                                     event.address.c_str(), event.port));
        if (event.login == session.LoginHandle()) connected = false;
    }
    return connected;
}

ExitCode Run(CommandContext& context) {
    const double seconds = options::Seconds(context.parser, "seconds", 864000, 0);
    AdapterSession session(context.settings);
    session.Events().QueueMessages(true);
    session.Api().SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&DeviceEvents::OnMessage),
                                     &session.Events());
    session.Login();
    console::Out("listening to " + session.Target().address.ToString() +
                 (seconds > 0 ? console::Format(" for %g s", seconds) : std::string(" until Ctrl-C")));
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (seconds <= 0 || Clock::now() < end) {
        if (!PrintEvents(session)) throw CliFailure(ExitCode::kNotAnswering, "the device stopped answering");
        if (wakeup::Interrupted()) break;
        wakeup::Wait(kPollMs);
    }
    if (!PrintEvents(session)) throw CliFailure(ExitCode::kNotAnswering, "the device stopped answering");
    return ExitCode::kOk;
}

}  // namespace

const Command& EventsCommand() {
    static const Command command{
        "events", "[--seconds S]", "show device messages and disconnection notices as they arrive",
        "Logs in and prints every device message (its code and the channels whose status is set) and "
        "every disconnection notice as it arrives, for --seconds or until Ctrl-C. A disconnection of "
        "this log-in ends it with exit code 9.",
        &AddOptions, &Run};
    return command;
}
