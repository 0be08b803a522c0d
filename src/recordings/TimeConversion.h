// Conversions between the client's calendar times (seconds since 1970-01-01
// UTC) and the device's broken-down local times, and from a client's
// recording descriptor to the network library's file record.
#pragma once

#include <NetSDK.h>
#include <pexa_adapter.h>

#include <cstdint>

void ToNetTime(uint32_t seconds, NetTime& time);
// Fills year to second; the words at offsets 12 and 28 stay as they were.
void ToNetFileTime(uint32_t seconds, NetFileTime& time);
uint32_t FromNetFileTime(const NetFileTime& time);

// FromNetFileTime for the many times of a search's records: the user's zone
// is read once, when the converter is made, where FromNetFileTime has the C
// library read it again for each time (on Windows, where the platform's
// local-time seam reads the system's zone and never TZ, it keeps the zone
// read last). The results are the same but for a wall-clock time in the
// hour repeated when clocks go back: each conversion then picks one of its
// two instants by the UTC offset of the time it converted before, and the
// two keep separate records of that, so they may give different (both
// valid) instants for the same time.
class FileTimeConverter {
public:
    FileTimeConverter();
    uint32_t FromNetFileTime(const NetFileTime& time) const;
};
// A new record: channel, size and tail start at 0, nothing else is cleared.
void ToNetFileRecord(const RecordFileInfo& file, NetFileRecord& record);
