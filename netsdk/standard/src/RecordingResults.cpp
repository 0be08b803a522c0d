/*
 * Turns the XML answers of a device's recording search into plain structs. ReadRecordingPage
 * resets its page, checks that the element is the expected answer, then passes each
 * RecordingInformation to ReadRecordingInformation, which takes the data span from the tracks and
 * falls back on the recording's own earliest and latest times. All times go through
 * ParseXsDateTime, a strict left-to-right reader built on a shared cursor that Digits and Expect
 * move forward. Nothing is kept between calls, so joining pages and dropping duplicates is left to
 * the caller.
 */
#include "RecordingResults.h"

#include "DeviceZone.h"

namespace standard {

namespace {

// Reads exactly `count` decimal digits and moves `at` past them only on success. On failure
// `value` may hold a partial number, so callers must give up when this returns false. With at most
// four digits, as here, the int32_t cannot overflow.
bool Digits(const std::string& text, size_t& at, size_t count, int32_t& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

// Leaves `at` where it was on a mismatch or at the end of the text, so the callers' chains of ||
// stop at the first wrong character.
bool Expect(const std::string& text, size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

// The offset of an xs:dateTime in seconds east of UTC: Z, +hh:mm, -hh:mm or nothing (UTC).
bool ReadOffset(const std::string& text, size_t at, int32_t& east) {
    east = 0;
    if (at == text.size()) return true;
    if (text[at] == 'Z') return at + 1 == text.size();
    if (text[at] != '+' && text[at] != '-') return false;
    const int32_t sign = text[at] == '-' ? -1 : 1;
    ++at;
    int32_t hours = 0, minutes = 0;
    if (!Digits(text, at, 2, hours) || !Expect(text, at, ':') || !Digits(text, at, 2, minutes) || at != text.size() ||
        hours > 14 || minutes > 59)
        return false;
    // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
    east = sign * (hours * 3600 + minutes * 60);
    return true;
}

// Bitrate is preferred, and BitrateLimit is tried when Bitrate is absent, not a number, zero,
// negative or above 10000000. The bound also keeps the cast to int32_t lossless.
int32_t Kbps(const XmlElement& information) {
    for (const char* name : {"Bitrate", "BitrateLimit"}) {
        const XmlElement* stated = information.Find(name);
        if (stated == nullptr) continue;
        // std::stol throws on text without a leading number and on overflow; catching it lets the
        // loop go on to the next name.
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
    // An end that does not parse leaves that side as it was, so a track with only DataFrom still
    // contributes its start.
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

std::optional<int64_t> ParseXsDateTime(const std::string& text) {
    size_t at = 0;
    CivilTime time;
    if (!Digits(text, at, 4, time.year) || !Expect(text, at, '-') || !Digits(text, at, 2, time.month) ||
        !Expect(text, at, '-') || !Digits(text, at, 2, time.day) || !Expect(text, at, 'T') ||
        !Digits(text, at, 2, time.hour) || !Expect(text, at, ':') || !Digits(text, at, 2, time.minute) ||
        !Expect(text, at, ':') || !Digits(text, at, 2, time.second))
        return std::nullopt;
    int32_t millis = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const size_t from = at;
        int32_t scale = 100;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // The scale runs 100, 10, 1, 0, so ".5" gives 500 and ".1239" gives 123: digits past
            // the third are accepted but add nothing.
            millis += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == from) return std::nullopt;
    }
    int32_t east = 0;
    if (!IsCivilTime(time) || !ReadOffset(text, at, east)) return std::nullopt;
    // Local time minus the offset is UTC: 10:00:00+02:00 becomes 08:00:00Z.
    return (CivilToSeconds(time) - east) * 1000 + millis;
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
        // Once both ends are known no further track is taken, so an audio track cannot widen a
        // span that the video tracks fully told.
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
        // Stopping exactly at the cap bounds memory and still lets the caller see that the limit
        // was reached.
        if (page.recordings.size() == kMaxFoundRecordings) break;
        FoundRecording recording;
        if (ReadRecordingInformation(*information, recording)) page.recordings.push_back(std::move(recording));
    }
    return true;
}

std::string ReadSearchToken(const XmlElement& response) { return response.TextAt("SearchToken"); }

}  // namespace standard
