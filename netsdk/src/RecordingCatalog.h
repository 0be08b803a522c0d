// Finds a device's recordings: by search condition, by file record, and as
// the program of a playback or download.
#pragma once

#include "DeviceContent.h"
#include "StreamProgram.h"

#include <NetSDK.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace netsdk {

// A span of device time in seconds since 1970 UTC, end after start.
struct TimeSpan {
    int64_t start = 0;
    int64_t end = 0;
};

// The condition's span, or nothing for an invalid time or an end not after the start.
std::optional<TimeSpan> SpanOf(const NetFindCondition& condition);

// The recordings of `channel` that overlap the span (sharing more than an
// instant) and are of `type` (0: every type), by start time.
std::vector<const SimRecording*> FindRecordings(const DeviceContent& content, int32_t channel, int32_t type,
                                                const TimeSpan& span);

// The recording of the record's channel with the record's file name.
const SimRecording* FindRecording(const DeviceContent& content, const NetFileRecord& record);

// The whole recording.
StreamProgram ProgramOf(const SimRecording& recording);

// The recordings' parts inside the span, one after another; each part starts
// at the I frame at or before its start, and time already played by an
// earlier recording is not played again.
StreamProgram ProgramOf(const std::vector<const SimRecording*>& recordings, const TimeSpan& span);

// The file record the library reports for a recording.
NetFileRecord FileRecordOf(const SimRecording& recording);

}  // namespace netsdk
