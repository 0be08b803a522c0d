// pexa search: the devices that answer a search of the local network.
#include "AdapterSession.h"
#include "Command.h"
#include "Console.h"
#include "JsonOutput.h"
#include "OptionValues.h"

#include <QJsonArray>

#include <cstring>
#include <vector>

namespace {

constexpr int kCapacity = 100;  // the adapter fills at most 100 records

// Stops at the first null or at the field's size, so a field filled to its last byte needs no
// terminator.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

void AddOptions(QCommandLineParser& parser) {
    parser.addOption({"time",
                      "Search time, handed to the network library unchanged and counted in its unit (default 3; "
                      "the simulated library answers at once).",
                      "N"});
    jsonoutput::AddOption(parser);
}

// {"devices": [{"address": "192.168.1.64", "port": 8000, "label": "recorder-1"}, ...]}
void PrintJson(const std::vector<FoundDeviceInfo>& found, int32_t count) {
    QJsonArray devices;
    // The count is the adapter's figure, so the loop is also bounded by the vector: with a count
    // of 120 it would still read only found[0] to found[99].
    for (int32_t i = 0; i < count && i < kCapacity; ++i) {
        const FoundDeviceInfo& device = found[static_cast<size_t>(i)];
        devices.append(QJsonObject{{"address", jsonoutput::Text(Field(device.address, sizeof device.address))},
                                   {"port", device.value64},
                                   {"label", jsonoutput::Text(Field(device.text, sizeof device.text))}});
    }
    jsonoutput::Print(QJsonObject{{"devices", devices}});
}

// Searches without a Login call, as the session serves here only to reach the adapter's functions.
ExitCode Run(CommandContext& context) {
    const auto searchTime = static_cast<int32_t>(options::Int(context.parser, "time", 0, 3600, 3));
    AdapterSession session(context.settings);
    // The call below passes a bare pointer and no capacity, so the vector must already hold as
    // many records as the adapter may fill in.
    std::vector<FoundDeviceInfo> found(kCapacity);
    int32_t count = 0;
    // The call runs before count is tested, since || evaluates from left to right. A return of 0
    // discards whatever count was set, and a negative count becomes 0, so a search that fails
    // looks the same as one that finds nothing.
    if (session.Api().SearchDevice(found.data(), &count, searchTime) == 0 || count <= 0) count = 0;
    // Handled before the test for no devices, so JSON output stays a valid object with an empty
    // list and no hint is added.
    if (jsonoutput::Asked(context.parser)) {
        PrintJson(found, count);
        return ExitCode::kOk;
    }
    if (count == 0) {
        console::Out("no devices found");
        // The hint goes through console::Err, apart from the result line, and the exit code is kOk
        // with or without it.
        if (!context.settings.deviceFile)
            console::Err("pexa: no device file: the simulated network library knows only the devices of one; give "
                         "--device-file FILE or set NETSDK_DEVICE_FILE (the demo device file is looked for at " +
                         context.settings.demoDeviceFile + ", which is not there)");
        return ExitCode::kOk;
    }
    console::Out(console::Format("%d device%s found", count, count == 1 ? "" : "s"));
    console::Out(console::Format("  %-16s %-6s %s", "address", "port", "label"));
    for (int32_t i = 0; i < count && i < kCapacity; ++i) {
        const FoundDeviceInfo& device = found[static_cast<size_t>(i)];
        console::Out(console::Format("  %-16s %-6d %s", Field(device.address, sizeof device.address).c_str(),
                                     device.value64, Field(device.text, sizeof device.text).c_str()));
    }
    return ExitCode::kOk;
}

}  // namespace

const Command& SearchCommand() {
    static const Command command{
        "search", "[--time N] [--json]", "list the devices that answer on the local network",
        "Lists the devices that answer a search of the local network: address, port and label. "
        "Needs no log-in.",
        &AddOptions, &Run, 0};
    return command;
}
