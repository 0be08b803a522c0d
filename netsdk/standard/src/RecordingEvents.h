// The recording-history events of a search (FindEvents,
// GetEventSearchResults): when a recording, or its video track, started and
// stopped holding data, so that a recording with gaps gives one span per
// stretch of data.
#pragma once

#include "RecordingResults.h"
#include "XmlTree.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace standard {

// A history search that reaches this many events is given up (each
// recording is then one span), whatever the device sends.
constexpr size_t kMaxFoundEvents = 5000;

struct RecordingStateEvent {
    std::string recordingToken;
    std::string trackToken;     // empty for the recording's own state
    int64_t utcMs = 0;
    bool dataPresent = false;   // IsRecording / IsDataPresent: true once data is recorded, false when it stops
    bool startState = false;    // the state at the start of the search, not a change
};

struct EventPage {
    SearchState state = SearchState::kUnknown;
    std::vector<RecordingStateEvent> events;  // only RecordingHistory .../State events
};

// A GetEventSearchResultsResponse element: false with `error` when it is
// not one.
bool ReadEventPage(const XmlElement& response, EventPage& page, std::string& error);

// The stretches of [from, to) in which one recording held data, by its
// events in device order: its Recording/State events, else those of the
// track `videoTrack`. Nothing when the events tell nothing of it.
std::vector<std::pair<int64_t, int64_t>> DataStretches(const std::vector<RecordingStateEvent>& events,
                                                       const std::string& recordingToken, const std::string& videoTrack,
                                                       int64_t from, int64_t to, bool& told);

}  // namespace standard
