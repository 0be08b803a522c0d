// What the recording search finds and what replay and download start from:
// one contiguous span of one recording on one channel, in UTC, with the
// made-up file name that the file records carry, and the conversions
// between UTC and the device's local wall-clock time in which file records
// and search conditions are given.
//
// Implemented by RecordingSearch.cpp (search) and DeviceZone.cpp (times).
#pragma once

#include <NetSDK.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standard {

class LoginSession;

struct RecordingSpan {
    std::string recordingToken;   // the device's token of the recording
    int32_t channel = 0;          // 0-based, the place of the recording's source in the log-in's channels
    int64_t startUtcMs = 0;       // first instant of the span
    int64_t endUtcMs = 0;         // last instant of the span (exclusive)
    int64_t estimatedBytes = 0;   // from the track's bit rate: an estimate, never measured
    int32_t recordType = 1;       // 0 or 1 as the interface knows them
};

enum class SearchOutcome {
    kFound,      // spans found (possibly fewer than asked for)
    kNothing,    // the search ran and found nothing in the range
    kNoService,  // the device offers no search service (traced)
    kFailed,     // the device did not answer or refused (traced)
    kStopped,    // the log-in was stopped while searching
};

// The spans of `channel` that overlap [fromUtcMs, toUtcMs), cut to that
// range, in time order, at most `limit` of them.
SearchOutcome FindSpans(LoginSession& login, int32_t channel, int64_t fromUtcMs, int64_t toUtcMs,
                        size_t limit, std::vector<RecordingSpan>& spans);

// The file record of a span: channel, made-up name, size in KiB, the
// device's local times.
void FillFileRecord(const LoginSession& login, const RecordingSpan& span, NetFileRecord& record);

// The span a file record stands for (a record the search filled, or one a
// client kept from an earlier log-in): false when its name is not one of
// ours.
bool SpanOfFileRecord(const LoginSession& login, const NetFileRecord& record, RecordingSpan& span);

// The device's local wall-clock time to UTC and back.
int64_t DeviceLocalToUtcMs(const LoginSession& login, const NetTime& local);
NetFileTime UtcToDeviceLocal(const LoginSession& login, int64_t utcMs);

}  // namespace standard
