// pexa info: log in, show what the device reports and its channel names.
#include "AdapterSession.h"
#include "ChannelNames.h"
#include "Command.h"
#include "Console.h"

namespace {

void AddOptions(QCommandLineParser&) {}

void PrintLoginInfo(const AdapterSession& session) {
    const LoginInfo& info = session.Info();
    console::Out(console::Format("device %s, login %d", session.Target().address.ToString().c_str(),
                                 session.LoginHandle()));
    console::Out(console::Format("  channels       %d", info.channelTotal));
    console::Out(console::Format("  video channels %d", info.videoChannels));
    console::Out(console::Format("  IP channels    %d", info.ipChannels));
    console::Out(console::Format("  alarm inputs   %d", info.alarmInputs));
    console::Out(console::Format("  alarm outputs  %d", info.alarmOutputs));
    console::Out(console::Format("  disks          %d", info.diskCount));
    console::Out(console::Format("  device type    %d", info.deviceType));
}

ExitCode Run(CommandContext& context) {
    AdapterSession session(context.settings);
    session.Login();
    PrintLoginInfo(session);
    const auto names = channelnames::Read(session);
    if (!names) {
        console::Out("channel names: the device did not tell them");
        return ExitCode::kOk;
    }
    console::Out("channel names");
    channelnames::Print(*names, channelnames::ShownCount(session));
    return ExitCode::kOk;
}

}  // namespace

const Command& InfoCommand() {
    static const Command command{
        "info", "", "log in and show the device's log-in report and channel names",
        "Logs in to the device and shows what the log-in reports (channels, alarm inputs and outputs, "
        "disks, device type) and the names of its channels, then logs out.",
        &AddOptions, &Run};
    return command;
}
