/*
 * Works out which stretches of recorded time a playback or download covers. SpansOfFile takes one
 * file record and yields one span; SpansOfCondition converts the condition's local times to UTC,
 * searches the channel and walks the result once, dropping or trimming what overlaps. Both answer
 * false rather than hand on a span without length.
 */
#include "ReplaySpans.h"

#include "DeviceZone.h"
#include "LoginSession.h"
#include "Trace.h"

#include <limits>

namespace standard {

namespace {

// Spans of one playback by time: a day of recordings cut every minute fits.
constexpr size_t kMaxPlaybackSpans = 2000;

}  // namespace

bool SpansOfFile(LoginSession& login, const NetFileRecord& record, std::vector<RecordingSpan>& spans) {
    RecordingSpan span;
    if (!SpanOfFileRecord(login, record, span)) {
        netsdk::trace::Line("%s:%u: the file %.108s is not a recording of this device", login.host().c_str(),
                            login.port(), record.fileName);
        return false;
    }
    if (span.endUtcMs <= span.startUtcMs) {
        netsdk::trace::Line("%s:%u: the file %.108s ends before it starts", login.host().c_str(), login.port(),
                            record.fileName);
        return false;
    }
    spans.assign(1, span);
    return true;
}

bool SpansOfCondition(LoginSession& login, const NetFindCondition& condition, std::vector<RecordingSpan>& spans) {
    spans.clear();
    if (condition.channel < 0 || static_cast<size_t>(condition.channel) >= login.channels().size()) return false;
    const int64_t from = DeviceLocalToUtcMs(login, condition.startTime);
    const int64_t to = DeviceLocalToUtcMs(login, condition.endTime);
    if (from == kNoInstant || to == kNoInstant || to <= from) return false;
    std::vector<RecordingSpan> found;
    if (FindSpans(login, condition.channel, from, to, kMaxPlaybackSpans, found) != SearchOutcome::kFound) return false;
    int64_t covered = std::numeric_limits<int64_t>::min();
    for (RecordingSpan& span : found) {
        // Filtered before covered is touched: a span of another record type must not cut time out
        // of the ones that are played.
        if (condition.recordType != 0 && span.recordType != condition.recordType) continue;
        if (span.endUtcMs <= covered) continue;
        if (span.startUtcMs < covered) {
            // The part an earlier span played is left out, and its share of the estimate.
            const int64_t length = span.endUtcMs - span.startUtcMs;
            // With covered at 60 s, a span from 50 s to 110 s of 6000 bytes keeps 50 of its 60 s,
            // so 5000 bytes. The length is above zero here, since the span starts before covered
            // and ends after it.
            span.estimatedBytes = span.estimatedBytes * (span.endUtcMs - covered) / length;
            span.startUtcMs = covered;
        }
        covered = span.endUtcMs;
        spans.push_back(std::move(span));
    }
    return !spans.empty();
}

}  // namespace standard
