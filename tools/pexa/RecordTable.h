// The list of recordings as `pexa records` prints it; the numbers in its
// first column are what --index takes.
#pragma once

#include "RecordSpan.h"

#include <pexa_adapter.h>

#include <string>
#include <vector>

namespace recordtable {

void Print(const RecordSpan& span, const std::vector<RecordFileInfo>& files);
// The same as one JSON object: the span and a list of recordings.
void PrintJson(const RecordSpan& span, const std::vector<RecordFileInfo>& files);
// "ch00_0800.rec, 2025-01-10 08:00:00 to 08:30:00 (0:30:00, 12.3 MiB)".
std::string Describe(const RecordFileInfo& file);
std::string DeviceFileName(const RecordFileInfo& file);

}  // namespace recordtable
