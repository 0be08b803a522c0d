/*
 * Resolves --index or --at to one recording by searching the device. Read makes sure that exactly
 * one of the two is set, and Pick relies on this when it uses index without testing it.
 */
#include "RecordChoice.h"

#include "AdapterSession.h"
#include "CliFailure.h"
#include "Console.h"
#include "OptionValues.h"
#include "RecordSearch.h"
#include "TimeText.h"

namespace {

RecordFileInfo PickByIndex(AdapterSession& session, const RecordSpan& span, int64_t index) {
    const std::vector<RecordFileInfo> files = SearchRecordings(session, span);
    if (index > static_cast<int64_t>(files.size()))
        throw CliFailure(ExitCode::kNoRecording,
                         console::Format("there is no recording %lld: channel %d has %zu from %s to %s",
                                         static_cast<long long>(index), span.channel, files.size(),
                                         timetext::FormatLocal(span.from).c_str(), timetext::FormatLocal(span.to).c_str()));
    // The list is numbered from 1, so index 1 is files[0]. Read has already refused anything below
    // 1, and the check above covers the upper end.
    return files[static_cast<size_t>(index - 1)];
}

// The span is taken by value, so narrowing it to the one second from at leaves the caller's span
// alone. Its channel, type and maximum still apply.
RecordFileInfo PickByTime(AdapterSession& session, RecordSpan span, uint32_t at) {
    span.from = at;
    span.to = at + 1;
    // The results are tested against the time again, with the end excluded: a recording from 100
    // to 200 covers 199 but not 200.
    for (const RecordFileInfo& file : SearchRecordings(session, span))
        if (file.startTime <= at && at < file.endTime) return file;
    throw CliFailure(ExitCode::kNoRecording, console::Format("no recording of channel %d covers %s", span.channel,
                                                             timetext::FormatLocal(at).c_str()));
}

}  // namespace

void RecordChoice::AddOptions(QCommandLineParser& parser) {
    parser.addOption({{"i", "index"}, "The recording numbered N in the records list of the span.", "N"});
    parser.addOption({"at", "The recording that covers this time (as --from).", "TIME"});
}

bool RecordChoice::Asked(const QCommandLineParser& parser) { return parser.isSet("index") || parser.isSet("at"); }

RecordChoice RecordChoice::Read(const QCommandLineParser& parser) {
    // Equal means both or neither were given.
    if (parser.isSet("index") == parser.isSet("at"))
        throw CliFailure(ExitCode::kUsage, "name the recording with either --index N or --at TIME");
    RecordChoice choice;
    choice.span = RecordSpan::Read(parser);
    choice.index = options::OptionalInt(parser, "index", 1, 100000);
    choice.at = options::Time(parser, "at");
    return choice;
}

RecordFileInfo RecordChoice::Pick(AdapterSession& session) const {
    session.RequireRecordChannel(span.channel);
    if (at) return PickByTime(session, span, *at);
    return PickByIndex(session, span, *index);
}
