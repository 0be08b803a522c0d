// The reading of recording search answers (FindRecordingsResponse,
// GetRecordingSearchResultsResponse, GetRecordingInformationResponse):
// which recordings a device holds, their sources and the time their
// tracks hold data, and the state of the search.
#pragma once

#include "XmlTree.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standard {

// The most recordings one answer gives; a search that reaches this many
// recordings of a channel fails, whatever the device sends.
constexpr size_t kMaxFoundRecordings = 10000;

enum class SearchState { kQueued, kSearching, kCompleted, kUnknown };

struct FoundRecording {
    std::string token;
    std::string sourceId;       // Source/SourceId, may be empty
    int64_t fromUtcMs = 0;      // the first instant a track holds
    int64_t toUtcMs = 0;        // the last; equal to `from` when unknown
    bool hasFrom = false;
    bool hasTo = false;
    int32_t bitrateKbps = 0;    // stated by the device (Bitrate/BitrateLimit), 0 when not
    std::string videoTrack;     // the token of its first video track, may be empty
    bool hasAudio = false;      // it has an audio track
};

struct RecordingPage {
    SearchState state = SearchState::kUnknown;
    std::vector<FoundRecording> recordings;
};

// A SearchState's text: Queued, Searching, Completed, else unknown.
SearchState ReadSearchState(const std::string& text);

// An xs:dateTime ("2025-01-10T08:00:00Z", fractions and an offset
// allowed; without an offset, UTC) in ms since 1970.
std::optional<int64_t> ParseXsDateTime(const std::string& text);

// One RecordingInformation element (also the answer of GetRecordingInformation);
// false when it names no recording.
bool ReadRecordingInformation(const XmlElement& information, FoundRecording& recording);

// A GetRecordingSearchResultsResponse element: false with `error` when it
// is not one.
bool ReadRecordingPage(const XmlElement& response, RecordingPage& page, std::string& error);

// The SearchToken of a FindRecordingsResponse (or FindEventsResponse), empty when none.
std::string ReadSearchToken(const XmlElement& response);

}  // namespace standard
