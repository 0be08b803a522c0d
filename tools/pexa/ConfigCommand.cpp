// pexa config: reads channel names, the audio format and the network
// settings; writes the network settings.
#include "AdapterSession.h"
#include "ArgumentText.h"
#include "ChannelNames.h"
#include "CliFailure.h"
#include "Command.h"
#include "Console.h"
#include "DeviceTerms.h"
#include "JsonOutput.h"
#include "NetworkSettings.h"

namespace {

// The type given to GetDevConfig or SetDevConfig must match the struct behind the buffer pointer:
// AudioFormatInfo for 2, DeviceNetConfig for 22.
constexpr int32_t kAudioType = 2;
constexpr int32_t kNetworkType = 22;

enum class Setting { kNames, kAudio, kNetwork };

// What ReadRequest makes of the two arguments; when write is true, setting is kNetwork.
struct Request {
    bool write = false;
    Setting setting = Setting::kNames;
};

// The positional arguments are declared for the help text only; ReadRequest checks them. Options
// for reading and writing are registered together, since the parser does not know yet which of the
// two is wanted.
void AddOptions(QCommandLineParser& parser) {
    parser.addPositionalArgument("get|set", "Read or write.");
    parser.addPositionalArgument("names|audio|network", "Channel names, the audio format or the network settings "
                                                        "(only these can be written).");
    parser.addOption({"raw", "names: show the device's own bytes, in hex."});
    jsonoutput::AddOption(parser);
    networksettings::AddSetOptions(parser);
}

// Settles everything that can be judged from the command line alone, so a wrong call fails before
// the adapter is loaded. The order of the checks decides which complaint the user sees: "config
// set audio --json" is told about --json, not that audio cannot be written.
Request ReadRequest(const CommandContext& context) {
    const QStringList& arguments = context.arguments;
    if (arguments.size() != 2 || (arguments[0] != "get" && arguments[0] != "set"))
        throw CliFailure(ExitCode::kUsage, "config wants get or set and a setting: names, audio or network");
    Request request;
    request.write = arguments[0] == "set";
    if (arguments[1] == "names")
        request.setting = Setting::kNames;
    else if (arguments[1] == "audio")
        request.setting = Setting::kAudio;
    else if (arguments[1] == "network")
        request.setting = Setting::kNetwork;
    else
        throw CliFailure(ExitCode::kUsage, "unknown setting \"" + argtext::Bytes(arguments[1]) + "\": names, audio or network");
    if (request.write && jsonoutput::Asked(context.parser))
        throw CliFailure(ExitCode::kUsage, "--json goes with config get");
    if (request.write && request.setting != Setting::kNetwork)
        throw CliFailure(ExitCode::kUsage, "only the network settings can be written");
    // Without a change to make, the write would only send the device its own settings back.
    if (request.write && !networksettings::AnyChange(context.parser))
        throw CliFailure(ExitCode::kUsage, "config set network wants at least one of --address, --mask, --gateway, "
                                           "--port, --data-port, --label, --flags");
    return request;
}

// Serves the display as well as both ends of a write. A refusal throws, so callers never go on
// with the zeroed struct.
DeviceNetConfig ReadNetwork(const AdapterSession& session) {
    DeviceNetConfig config{};
    if (session.Api().GetDevConfig(session.LoginHandle(), kNetworkType, 0, &config, 0, 0, 0) == 0)
        throw CliFailure(ExitCode::kFailed, "the device did not tell its network settings");
    return config;
}

// Both reads return all 32 slots, and count limits what is shown to the channels the device
// reports. With json the heading is left out, so that no other text is mixed with the JSON.
void ShowNames(const AdapterSession& session, bool raw, bool json) {
    const int count = channelnames::ShownCount(session);
    if (raw) {
        const auto names = channelnames::ReadRaw(session);
        if (!names) throw CliFailure(ExitCode::kFailed, "the device did not tell its channel names");
        if (json) return jsonoutput::Print(QJsonObject{{"channelNames", channelnames::RawToJson(*names, count)}});
        console::Out("channel names");
        channelnames::PrintRaw(*names, count);
        return;
    }
    const auto names = channelnames::Read(session);
    if (!names) throw CliFailure(ExitCode::kFailed, "the device did not tell its channel names");
    if (json) return jsonoutput::Print(QJsonObject{{"channelNames", channelnames::ToJson(*names, count)}});
    console::Out("channel names");
    channelnames::Print(*names, count);
}

// The four values are the format tag (1: PCM), the bytes of one sample frame,
// the bits per sample and the sample rate.
void ShowAudio(const AdapterSession& session, bool json) {
    AudioFormatInfo format{};
    if (session.Api().GetDevConfig(session.LoginHandle(), kAudioType, 0, &format, 0, 0, 0) == 0)
        throw CliFailure(ExitCode::kFailed, "the device did not tell its audio format");
    const int32_t tag = format.values[0];
    const int32_t blockAlign = format.values[1];
    const int32_t bits = format.values[2];
    const int32_t rate = format.values[3];
    // A sample frame holds one sample per channel: 4 bytes at 16 bits give 32 / 16 = 2 channels.
    // When the bits do not divide evenly, as with 3 bytes at 16 bits, or bits is not positive, the
    // count is 0, which stands for unknown. The test on bits comes first to keep the division from
    // meeting zero.
    const int32_t channels = bits > 0 && blockAlign * 8 % bits == 0 ? blockAlign * 8 / bits : 0;
    const std::string name = deviceterms::AudioFormatName(tag);
    if (json) {
        jsonoutput::Print(QJsonObject{
            {"audioFormat", QJsonObject{{"formatTag", tag}, {"encoding", QString::fromStdString(name)},
                                        {"blockAlign", blockAlign}, {"bitsPerSample", bits}, {"sampleRate", rate},
                                        {"channels", channels}}}});
        return;
    }
    const std::string layout = channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
    console::Out(console::Format("audio format: %d-bit %s, %s, %d Hz (format tag %d, %d bytes per sample frame)", bits,
                                 name.c_str(), layout.c_str(), rate, tag, blockAlign));
}

void WriteNetwork(const AdapterSession& session, const QCommandLineParser& parser) {
    // SetDevConfig takes the whole struct, so the current settings are read first and only the
    // fields named by options are replaced. Starting from an empty struct would overwrite the
    // others with zeros.
    DeviceNetConfig config = ReadNetwork(session);
    networksettings::ApplyChanges(parser, config);
    if (session.Api().SetDevConfig(session.LoginHandle(), kNetworkType, 0, &config, 0) == 0)
        throw CliFailure(ExitCode::kFailed, "the device refused the network settings");
    console::Status("network settings written; the device now reports");
    // Read again, not taken from config, so that the user sees what the device holds. Differences
    // from the values sent are only warned about; the command still ends with kOk.
    const DeviceNetConfig reported = ReadNetwork(session);
    networksettings::Print(reported);
    // A device may keep some values to itself (a port it cannot move to):
    // what it reports is what holds.
    for (const std::string& difference : networksettings::Differences(config, reported))
        console::Err("pexa: warning: the device reports another value than the one sent: " + difference);
}

ExitCode Run(CommandContext& context) {
    const Request request = ReadRequest(context);
    // A trial run on an empty struct whose result is thrown away; WriteNetwork applies the same
    // options again to the settings read from the device.
    DeviceNetConfig probe{};
    if (request.write) networksettings::ApplyChanges(context.parser, probe);  // malformed values fail before log-in
    // Loading the adapter and logging in both throw on failure. The session is a local object, so
    // its destructor logs out and releases the adapter on each way out, also when one of the steps
    // below throws.
    AdapterSession session(context.settings);
    session.Login();
    if (request.write) {
        WriteNetwork(session, context.parser);
        return ExitCode::kOk;
    }
    // Only reads get here; ReadRequest has refused --json for a write.
    const bool json = jsonoutput::Asked(context.parser);
    switch (request.setting) {
    case Setting::kNames: ShowNames(session, context.parser.isSet("raw"), json); break;
    case Setting::kAudio: ShowAudio(session, json); break;
    case Setting::kNetwork:
        if (json) {
            jsonoutput::Print(QJsonObject{{"network", networksettings::ToJson(ReadNetwork(session))}});
            break;
        }
        console::Out("network settings");
        networksettings::Print(ReadNetwork(session));
        break;
    }
    return ExitCode::kOk;
}

}  // namespace

const Command& ConfigCommand() {
    // The values follow the field order of Command. The final 2 admits the action and the setting,
    // so a third argument is refused before Run is called.
    static const Command command{
        "config", "get names|audio|network [--raw] [--json] | set network [--address A] [--mask M] [--gateway G] "
                  "[--port N] [--data-port N] [--label TEXT] [--flags A,B,C,D]",
        "read channel names, the audio format or network settings; write network settings",
        "Reads the channel names (shown in the code page of your locale; --raw shows the device's bytes), "
        "the audio format or the network settings of the device, or changes network settings: the "
        "current ones are read, the options given replace their fields, and the result is written back "
        "and read again.",
        &AddOptions, &Run, 2};
    return command;
}
