// One recording picked for download or playback: by its number in the
// records list (--index, with the span options) or by a time it covers (--at).
#pragma once

#include "RecordSpan.h"

#include <pexa_adapter.h>

#include <QCommandLineParser>

#include <cstdint>
#include <optional>

class AdapterSession;

struct RecordChoice {
    RecordSpan span;
    std::optional<int64_t> index;  // from 1
    std::optional<uint32_t> at;

    static void AddOptions(QCommandLineParser& parser);
    // Whether --index or --at was given.
    static bool Asked(const QCommandLineParser& parser);
    // Throws CliFailure (usage, bad time) for malformed values, and when both
    // or neither of --index and --at are given.
    static RecordChoice Read(const QCommandLineParser& parser);

    // Searches and picks. Throws CliFailure (no recording) when the index
    // lies outside the list or no recording covers the time.
    RecordFileInfo Pick(AdapterSession& session) const;
};
