// pexa info: log in, show what the device reports and its channel names.
#include "AdapterSession.h"
#include "ChannelNames.h"
#include "Command.h"
#include "Console.h"
#include "DeviceTerms.h"
#include "JsonOutput.h"

#include <QJsonArray>

namespace {

void AddOptions(QCommandLineParser& parser) { jsonoutput::AddOption(parser); }

// Pads the label to 26 columns so that the values line up; a longer label is not cut but pushes
// its value to the right. "channels (analogue + IP)" has 24 characters and fits.
void Line(const char* label, const std::string& value) { console::Out(console::Format("  %-26s %s", label, value.c_str())); }
// Numbers go through the text version, so both kinds of row share one layout.
void Line(const char* label, int32_t value) { Line(label, std::to_string(value)); }

// The log-in report: the first field counts analogue and IP channels
// together; a hybrid recorder reports its IP channels as its video channels.
void PrintLoginInfo(const AdapterSession& session) {
    const LoginInfo& info = session.Info();
    console::Out(console::Format("device %s, login %d", session.Target().address.ToString().c_str(),
                                 session.LoginHandle()));
    Line("device type", deviceterms::DeviceTypeName(info.deviceType) + " (type " + std::to_string(info.deviceType) + ")");
    Line("channels (analogue + IP)", info.channelTotal);
    // The log-in report has no analogue count of its own, so it is derived: a total of 20 with 4
    // IP channels leaves 16.
    Line("analogue channels", info.channelTotal - info.ipChannels);
    Line("IP channels", info.ipChannels);
    Line(deviceterms::VideoChannelsLabel(info.deviceType), info.videoChannels);
    Line("alarm inputs", info.alarmInputs);
    Line("alarm outputs", info.alarmOutputs);
    Line("disks", info.diskCount);
}

// The log-in report under the client header's field names, and the names.
void PrintJson(const AdapterSession& session, const std::optional<channelnames::Names>& names) {
    const LoginInfo& info = session.Info();
    // QJsonObject keeps its keys sorted, so the order written here is not the order printed.
    // Scripts depend on the names, which makes renaming a key a change of the interface.
    QJsonObject object{{"device", QString::fromStdString(session.Target().address.ToString())},
                       {"login", session.LoginHandle()},
                       {"deviceType", info.deviceType},
                       {"deviceTypeName", QString::fromStdString(deviceterms::DeviceTypeName(info.deviceType))},
                       {"channelTotal", info.channelTotal},
                       {"ipChannels", info.ipChannels},
                       {"videoChannels", info.videoChannels},
                       {"alarmInputs", info.alarmInputs},
                       {"alarmOutputs", info.alarmOutputs},
                       {"diskCount", info.diskCount}};
    // The key is present even when the device did not tell the names. It is then null, which a
    // script can tell from an empty list.
    object.insert("channelNames", names ? QJsonValue(channelnames::ToJson(*names, channelnames::ShownCount(session)))
                                        : QJsonValue(QJsonValue::Null));
    jsonoutput::Print(object);
}

// Logs in first, since both forms of the report need what the log-in returned. The forms differ in
// when the names are read: JSON needs them before it prints its single object, text only after the
// report.
ExitCode Run(CommandContext& context) {
    AdapterSession session(context.settings);
    session.Login();
    if (jsonoutput::Asked(context.parser)) {
        PrintJson(session, channelnames::Read(session));
        return ExitCode::kOk;
    }
    PrintLoginInfo(session);
    // Read after the report is printed, so the log-in details are already on screen if reading the
    // names takes long or fails.
    const auto names = channelnames::Read(session);
    if (!names) {
        // Missing names are not a failure: the log-in worked, so the exit code stays 0.
        console::Out("channel names: the device did not tell them");
        return ExitCode::kOk;
    }
    console::Out("channel names");
    // The same limit as in the JSON form, so both list the same number of channels.
    channelnames::Print(*names, channelnames::ShownCount(session));
    return ExitCode::kOk;
}

}  // namespace

// The command object is built on the first call and lives until the program ends, so callers may
// keep the reference. The initialisers are matched by position and must follow the order of
// Command's fields.
const Command& InfoCommand() {
    static const Command command{
        "info", "[--json]", "log in and show the device's log-in report and channel names",
        "Logs in to the device and shows what the log-in reports (device type, channels, alarm inputs "
        "and outputs, disks) and the names of its channels, then logs out.",
        &AddOptions, &Run, 0};
    return command;
}
