/*
 * Checks a search condition, converts its device-local times to UTC, and writes the spans found as
 * file records. The checks come before any search, so a bad condition gives 0 even when no records
 * are asked for.
 */
#include "FileSearch.h"

#include "DeviceZone.h"
#include "LoginSession.h"
#include "RecordingSpan.h"
#include "Trace.h"

#include <vector>

namespace standard {

namespace {

constexpr int32_t kFound = 1;
constexpr int32_t kNotFound = 0;

// ONVIF recordings carry no record type: every span is of type 1, found by
// type 0 (every type) and 1.
bool TypeFound(int32_t recordType) { return recordType == 0 || recordType == 1; }

}  // namespace

int32_t FindFiles(LoginSession& login, const NetFindCondition& condition, NetFileRecord* files, int32_t capacity,
                  int32_t* found) {
    if (found != nullptr) *found = 0;
    if (condition.channel < 0 || static_cast<size_t>(condition.channel) >= login.channels().size()) return kNotFound;
    const int64_t from = DeviceLocalToUtcMs(login, condition.startTime);
    const int64_t to = DeviceLocalToUtcMs(login, condition.endTime);
    if (from == kNoInstant || to == kNoInstant || to <= from) return kNotFound;
    // With no room for records the answer rests on the checks above alone; this also keeps a
    // negative capacity from becoming a huge size_t below.
    if (capacity <= 0) return kFound;
    if (!TypeFound(condition.recordType)) {
        netsdk::trace::Line("%s:%u: record type %d: standard devices tell no record types, only 0 and 1 find recordings",
                            login.host().c_str(), login.port(), condition.recordType);
        return kFound;
    }
    std::vector<RecordingSpan> spans;
    switch (FindSpans(login, condition.channel, from, to, static_cast<size_t>(capacity), spans)) {
    case SearchOutcome::kFound:
    case SearchOutcome::kNothing:
    // A device without a search service counts as a search with no spans: the result is 1 with
    // `found` 0.
    case SearchOutcome::kNoService:
        break;
    case SearchOutcome::kFailed:
    case SearchOutcome::kStopped:
        return kNotFound;
    }
    int32_t written = 0;
    // There is no bound check here: `files` is large enough only because FindSpans was given the
    // capacity as its limit.
    for (const RecordingSpan& span : spans) FillFileRecord(login, span, files[written++]);
    if (found != nullptr) *found = written;
    return kFound;
}

}  // namespace standard
