/*
 * Declares the span options on a command's parser and turns the parsed text into a checked span.
 * Read needs a parser that AddOptions has prepared and that has already parsed the command line.
 * It fills in the defaults first and compares the two ends last, so a default end is checked like
 * a given one.
 */
#include "RecordSpan.h"

#include "CliFailure.h"
#include "OptionValues.h"
#include "TimeText.h"

#include <ctime>

void RecordSpan::AddOptions(QCommandLineParser& parser) {
    parser.addOption({{"c", "channel"}, "Channel number, from 0 (default 0).", "N"});
    parser.addOption({"from", "Start of the span: \"YYYY-MM-DD [hh:mm[:ss]]\" local time (a date alone: "
                              "its 00:00) or seconds since 1970 (default: 1970).",
                      "TIME"});
    parser.addOption({"to", "End of the span, as --from (default: now).", "TIME"});
    parser.addOption({"type", "Recording type, 0 for every type (default 0).", "N"});
    parser.addOption({"max", "List at most N recordings (default 1000).", "N"});
}

RecordSpan RecordSpan::Read(const QCommandLineParser& parser) {
    RecordSpan span;
    span.channel = static_cast<int32_t>(options::Int(parser, "channel", 0, INT32_MAX, 0));
    span.type = static_cast<int32_t>(options::Int(parser, "type", 0, 255, 0));
    span.max = static_cast<int32_t>(options::Int(parser, "max", 1, 100000, kDefaultMax));
    span.from = options::Time(parser, "from").value_or(0);
    // The clock is read on each run, so the same command without --to can cover a longer span
    // later.
    span.to = options::Time(parser, "to").value_or(static_cast<uint32_t>(std::time(nullptr)));
    if (span.to == span.from)
        throw CliFailure(ExitCode::kBadTime, "the span is empty: it starts and ends at " +
                                                 timetext::FormatLocal(span.from) + " (--to must be later than --from)");
    // Equal ends were refused above, so this catches reversed ones, such as a --from in the future
    // without --to.
    if (span.to < span.from)
        throw CliFailure(ExitCode::kBadTime, "the span ends (" + timetext::FormatLocal(span.to) +
                                                 ") before it starts (" + timetext::FormatLocal(span.from) + ")");
    return span;
}
