#include "RecordingResults.h"

#include "DeviceZone.h"

namespace standard {

namespace {

int32_t Kbps(const XmlElement& information) {
    for (const char* name : {"Bitrate", "BitrateLimit"}) {
        const XmlElement* stated = information.Find(name);
        if (stated == nullptr) continue;
        try {
            const long value = std::stol(stated->text);
            if (value > 0 && value <= 10000000) return static_cast<int32_t>(value);
        } catch (...) {
        }
    }
    return 0;
}

// Widens [from, to] by one track's data.
void TakeTrack(const XmlElement& track, FoundRecording& recording) {
    const auto from = ParseXsDateTime(track.TextAt("DataFrom"));
    const auto to = ParseXsDateTime(track.TextAt("DataTo"));
    if (from && (!recording.hasFrom || *from < recording.fromUtcMs)) {
        recording.fromUtcMs = *from;
        recording.hasFrom = true;
    }
    if (to && (!recording.hasTo || *to > recording.toUtcMs)) {
        recording.toUtcMs = *to;
        recording.hasTo = true;
    }
}

}  // namespace

SearchState ReadSearchState(const std::string& text) {
    if (text == "Queued") return SearchState::kQueued;
    if (text == "Searching") return SearchState::kSearching;
    if (text == "Completed") return SearchState::kCompleted;
    return SearchState::kUnknown;
}

bool ReadRecordingInformation(const XmlElement& information, FoundRecording& recording) {
    recording = FoundRecording();
    recording.token = information.TextAt("RecordingToken");
    if (recording.token.empty()) return false;
    recording.sourceId = information.TextAt("Source/SourceId");
    recording.bitrateKbps = Kbps(information);
    // Video tracks tell the span; other tracks only when no video track does.
    for (const XmlElement* track : information.Children("Track")) {
        if (track->TextAt("TrackType") != "Video") continue;
        TakeTrack(*track, recording);
        if (recording.videoTrack.empty()) recording.videoTrack = track->TextAt("TrackToken");
    }
    for (const XmlElement* track : information.Children("Track")) {
        if (track->TextAt("TrackType") == "Audio") recording.hasAudio = true;
        if (!recording.hasFrom || !recording.hasTo) TakeTrack(*track, recording);
    }
    if (!recording.hasFrom) {
        if (const auto earliest = ParseXsDateTime(information.TextAt("EarliestRecording"))) {
            recording.fromUtcMs = *earliest;
            recording.hasFrom = true;
        }
    }
    if (!recording.hasTo) {
        if (const auto latest = ParseXsDateTime(information.TextAt("LatestRecording"))) {
            recording.toUtcMs = *latest;
            recording.hasTo = true;
        }
    }
    return true;
}

bool ReadRecordingPage(const XmlElement& response, RecordingPage& page, std::string& error) {
    page = RecordingPage();
    const XmlElement* list = response.Child("ResultList");
    if (response.name != "GetRecordingSearchResultsResponse" || list == nullptr) {
        error = "not a recording search result (" + response.name.substr(0, 64) + ")";
        return false;
    }
    page.state = ReadSearchState(list->TextAt("SearchState"));
    for (const XmlElement* information : list->Children("RecordingInformation")) {
        if (page.recordings.size() == kMaxFoundRecordings) break;
        FoundRecording recording;
        if (ReadRecordingInformation(*information, recording)) page.recordings.push_back(std::move(recording));
    }
    return true;
}

std::string ReadSearchToken(const XmlElement& response) { return response.TextAt("SearchToken"); }

}  // namespace standard
