// Which recordings a command looks at: a channel, a time span, a recording
// type and at most how many, from the options shared by records, download
// and play.
#pragma once

#include <QCommandLineParser>

#include <cstdint>

struct RecordSpan {
    static constexpr int32_t kDefaultMax = 1000;

    int32_t channel = 0;
    uint32_t from = 0;
    uint32_t to = 0;
    int32_t type = 0;  // 0: every type
    int32_t max = kDefaultMax;

    static void AddOptions(QCommandLineParser& parser);
    // --from defaults to the start of 1970, --to to now. Throws CliFailure
    // (bad time) for unreadable times or a span that is empty or ends before it starts.
    static RecordSpan Read(const QCommandLineParser& parser);
};
