/*
 * Selects recordings by time and type or by file name, and turns them into stream programs.
 * Searches work in whole seconds of device time, while programs work in ticks counted from each
 * recording's own start, and TicksBetween converts between the two. The recording pointers
 * returned here refer to the device content and do not own anything.
 */
#include "RecordingCatalog.h"

#include "LocalClock.h"

#include <algorithm>
#include <cstring>

namespace netsdk {

namespace {

uint64_t TicksBetween(int64_t from, int64_t to) {
    return to > from ? static_cast<uint64_t>(to - from) * MediaSource::kFrameRate : 0;
}

}  // namespace

std::optional<TimeSpan> SpanOf(const NetFindCondition& condition) {
    const std::optional<int64_t> start = localclock::Seconds(condition.startTime);
    const std::optional<int64_t> end = localclock::Seconds(condition.endTime);
    if (!start || !end || *end <= *start) return std::nullopt;
    return TimeSpan{*start, *end};
}

std::vector<const SimRecording*> FindRecordings(const DeviceContent& content, int32_t channel, int32_t type,
                                                const TimeSpan& span) {
    std::vector<const SimRecording*> found;
    for (const SimRecording& recording : content.Recordings(channel)) {
        // Both comparisons are strict: a recording from 100 to 200 does not overlap a span from
        // 200 to 300.
        const bool overlaps = recording.startSeconds < span.end && recording.endSeconds > span.start;
        if (overlaps && (type == 0 || recording.type == type)) found.push_back(&recording);
    }
    return found;
}

const SimRecording* FindRecording(const DeviceContent& content, const NetFileRecord& record) {
    // A name that fills the whole field has no terminator, so the length is bounded by the field.
    const size_t length = strnlen(record.fileName, sizeof record.fileName);
    for (const SimRecording& recording : content.Recordings(record.channel)) {
        if (recording.fileName.size() == length && std::memcmp(recording.fileName.data(), record.fileName, length) == 0)
            return &recording;
    }
    return nullptr;
}

StreamProgram ProgramOf(const SimRecording& recording) {
    StreamProgram program;
    program.Append(recording.source, 0, recording.Ticks());
    return program;
}

// Expects the recordings by start time. With recordings 0-100 and 80-200 and the span 50-150, the
// first plays 50-100 and the second 100-150, which is seconds 20 to 70 of its own source.
StreamProgram ProgramOf(const std::vector<const SimRecording*>& recordings, const TimeSpan& span) {
    StreamProgram program;
    int64_t playedUntil = span.start;
    for (const SimRecording* recording : recordings) {
        const int64_t from = std::max(recording->startSeconds, playedUntil);
        const int64_t to = std::min(recording->endSeconds, span.end);
        // Skips a recording that lies wholly in time already played or outside the span.
        if (to <= from) continue;
        const uint64_t first = recording->source->KeyTickAtOrBefore(TicksBetween(recording->startSeconds, from));
        program.Append(recording->source, first, TicksBetween(recording->startSeconds, to));
        playedUntil = to;
    }
    return program;
}

NetFileRecord FileRecordOf(const SimRecording& recording) {
    // Zeroed, so a name shorter than the field ends in zero bytes.
    NetFileRecord record{};
    record.channel = recording.channel;
    record.fileSizeKB = recording.SizeKB();
    std::memcpy(record.fileName, recording.fileName.data(), std::min(recording.fileName.size(), sizeof record.fileName));
    record.startTime = recording.start;
    record.endTime = recording.end;
    return record;
}

}  // namespace netsdk
