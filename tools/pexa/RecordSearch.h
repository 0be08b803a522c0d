// A record search through Pexa_QueryRecrodFile: the result arrives on the
// adapter's search thread; the main thread waits for it.
#pragma once

#include "RecordSpan.h"

#include <pexa_adapter.h>

#include <vector>

class AdapterSession;

// The recordings of the span, in the device's order. Throws CliFailure when
// the device refuses the search, stops answering, or Ctrl-C is pressed.
std::vector<RecordFileInfo> SearchRecordings(AdapterSession& session, const RecordSpan& span);
