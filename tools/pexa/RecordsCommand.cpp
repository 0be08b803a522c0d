// pexa records: the recordings of one channel in a time span.
#include "AdapterSession.h"
#include "Command.h"
#include "JsonOutput.h"
#include "RecordSearch.h"
#include "RecordSpan.h"
#include "RecordTable.h"

namespace {

void AddOptions(QCommandLineParser& parser) {
    RecordSpan::AddOptions(parser);
    jsonoutput::AddOption(parser);
}

// The span is read before the session is made, so a bad option ends the command before any log-in.
// The channel is checked after the log-in and before the search. Failures leave as exceptions,
// while an empty result is printed and still returns kOk.
ExitCode Run(CommandContext& context) {
    const RecordSpan span = RecordSpan::Read(context.parser);
    AdapterSession session(context.settings);
    session.Login();
    session.RequireRecordChannel(span.channel);
    const std::vector<RecordFileInfo> files = SearchRecordings(session, span);
    if (jsonoutput::Asked(context.parser))
        recordtable::PrintJson(span, files);
    else
        recordtable::Print(span, files);
    return ExitCode::kOk;
}

}  // namespace

// The static is built on the first call and lives until the program ends, so the returned
// reference stays valid.
const Command& RecordsCommand() {
    static const Command command{
        "records", "[--channel N] [--from TIME] [--to TIME] [--type N] [--max N] [--json]",
        "list a channel's recordings in a time span",
        "Lists the recordings of one channel that overlap the time span, with their local start and end "
        "times, length, size and the device's file name. The numbers in the first column are what "
        "\"download --index\" and \"play --index\" take (with the same span).",
        &AddOptions, &Run, 0};
    return command;
}
