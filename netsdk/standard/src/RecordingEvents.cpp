/*
 * Turns the answers to a recording event search into time spans with data. ReadEventPage reads one
 * response and keeps the events that ReadEvent understands; DataStretches takes the gathered
 * events, picks those of one recording and walks them in order of time. An empty trackToken is
 * what marks an event as the recording's own, and both halves depend on it. No state is kept
 * between calls.
 */
#include "RecordingEvents.h"

#include <algorithm>

namespace standard {

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The Value of the SimpleItem named `name` in a notification's Data.
const XmlElement* DataItem(const XmlElement& message, const std::string& name) {
    const XmlElement* data = message.Find("Data");
    if (data == nullptr) return nullptr;
    for (const XmlElement* item : data->Children("SimpleItem"))
        if (item->Attribute("Name").value_or("") == name) return item;
    return nullptr;
}

// False means that the event is to be skipped: another topic, no readable time, no recording token
// or no clear state. `event` may then be partly filled.
bool ReadEvent(const XmlElement& result, RecordingStateEvent& event) {
    const XmlElement* notification = result.Find("NotificationMessage");
    if (notification == nullptr) return false;
    const std::string topic = notification->TextAt("Topic");
    // Only the tail is compared, so the namespace prefix and the parent topics do not matter.
    const bool ofRecording = EndsWith(topic, "RecordingHistory/Recording/State");
    if (!ofRecording && !EndsWith(topic, "RecordingHistory/Track/State")) return false;
    // IsRecording for the recording, IsDataPresent for a track; some devices write State.
    const XmlElement* state = DataItem(*notification, ofRecording ? "IsRecording" : "IsDataPresent");
    if (state == nullptr) state = DataItem(*notification, "State");
    const auto time = ParseXsDateTime(result.TextAt("Time"));
    event.recordingToken = result.TextAt("RecordingToken");
    if (state == nullptr || !time || event.recordingToken.empty()) return false;
    const std::string value = state->Attribute("Value").value_or("");
    const bool present = value == "true" || value == "1";
    // A value that is neither true nor false drops the event rather than being taken for "no
    // data".
    if (!present && value != "false" && value != "0") return false;
    event.trackToken = ofRecording ? std::string() : result.TextAt("TrackToken");
    // Without its token a track event would pass for one of the recording itself in DataStretches.
    if (!ofRecording && event.trackToken.empty()) return false;
    event.utcMs = *time;
    event.dataPresent = present;
    event.startState = result.TextAt("StartStateEvent") == "true";
    return true;
}

}  // namespace

bool ReadEventPage(const XmlElement& response, EventPage& page, std::string& error) {
    // Cleared first, so a failed read leaves an empty page and not an earlier one.
    page = EventPage();
    const XmlElement* list = response.Child("ResultList");
    if (response.name != "GetEventSearchResultsResponse" || list == nullptr) {
        error = "not an event search result (" + response.name.substr(0, 64) + ")";
        return false;
    }
    page.state = ReadSearchState(list->TextAt("SearchState"));
    for (const XmlElement* result : list->Children("Result")) {
        if (page.events.size() == kMaxFoundEvents) break;
        RecordingStateEvent event;
        if (ReadEvent(*result, event)) page.events.push_back(std::move(event));
    }
    return true;
}

std::vector<std::pair<int64_t, int64_t>> DataStretches(const std::vector<RecordingStateEvent>& events,
                                                       const std::string& recordingToken, const std::string& videoTrack,
                                                       int64_t from, int64_t to, bool& told) {
    std::vector<const RecordingStateEvent*> own;
    // The recording's own events win; the track's are used only when there are none, so the two
    // levels are never mixed.
    for (const bool recordingLevel : {true, false}) {
        for (const RecordingStateEvent& event : events)
            if (event.recordingToken == recordingToken &&
                (recordingLevel ? event.trackToken.empty() : !videoTrack.empty() && event.trackToken == videoTrack))
                own.push_back(&event);
        if (!own.empty()) break;
    }
    // Separates "no events for this recording" from "events, but no data in the range", as both
    // return an empty list.
    told = !own.empty();
    std::vector<std::pair<int64_t, int64_t>> stretches;
    if (!told || to <= from) return stretches;
    // Stable, so that events with the same time stay in device order and the last of them decides
    // the state.
    std::stable_sort(own.begin(), own.end(),
                     [](const RecordingStateEvent* a, const RecordingStateEvent* b) { return a->utcMs < b->utcMs; });
    // Before the first change: the start state, else the opposite of the first change.
    const auto firstChange = std::find_if(own.begin(), own.end(), [](const RecordingStateEvent* e) { return !e->startState; });
    bool present = false;
    for (const RecordingStateEvent* event : own)
        if (event->startState) present = event->dataPresent;
    // Without a start state the first change tells what came before: if it says that data stopped,
    // data was there from `from` on.
    if (std::none_of(own.begin(), own.end(), [](const RecordingStateEvent* e) { return e->startState; }) &&
        firstChange != own.end())
        present = !(*firstChange)->dataPresent;
    int64_t openedAt = from;
    for (const RecordingStateEvent* event : own) {
        if (event->startState) continue;
        // Changes outside the range are moved to its edges. With [1000, 5000), data starting at
        // 500, stopping at 2000 and starting again at 4000 gives [1000, 2000) and [4000, 5000).
        const int64_t at = std::min(std::max(event->utcMs, from), to);
        if (event->dataPresent && !present) openedAt = at;
        // The test of `at` drops empty stretches, such as one that ended before `from`. A repeated
        // state neither opens nor closes anything.
        if (!event->dataPresent && present && at > openedAt) stretches.emplace_back(openedAt, at);
        present = event->dataPresent;
    }
    if (present && to > openedAt) stretches.emplace_back(openedAt, to);
    return stretches;
}

}  // namespace standard
