// The recording search of a channel: FindRecordings scoped to the
// channel's video source, GetRecordingSearchResults until the search is
// Completed, EndSearch in every case; each recording's data span from its
// tracks (else EarliestRecording/LatestRecording), split where its
// recording-history events (FindEvents) show gaps, cut to the range asked.
#include "DeviceZone.h"
#include "LoginSession.h"
#include "RecordingEvents.h"
#include "RecordingName.h"
#include "RecordingResults.h"
#include "RecordingSpan.h"
#include "Trace.h"

#include <QDateTime>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <set>

namespace standard {

namespace {

// A recording without a stated bit rate, on a channel whose profile states
// none either, is estimated at this rate.
constexpr int64_t kDefaultBitrateKbps = 2048;
// Every search ends within this time, whatever the device answers.
constexpr int64_t kSearchBoundMs = 30000;
// Bounds a search whose pages keep bringing something new, next to the time limit.
constexpr int kMaxPages = 1000;
// A device that answers Searching at once, page after page, with nothing new is stuck.
constexpr int kMaxIdlePages = 20;
// Sent as MaxResults; the readers accept whatever number of items the answer holds.
constexpr int32_t kPageSize = 100;
constexpr int32_t kRecordType = 1;
// G.711, when a recording has an audio track and the profile states no rate.
constexpr int32_t kDefaultAudioKbps = 64;

// Bound to the TopicExpression element in FindHistory. The tns1 prefix occurs only inside the
// element's text, which the XML writer does not look into, so that namespace has to be declared by
// hand.
constexpr const char* kNotification = "http://docs.oasis-open.org/wsn/b-2";
constexpr const char* kTopics = "http://www.onvif.org/ver10/topics";
constexpr const char* kConcreteSet = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";

// A page reader: takes one answer's items, tells the search's state and
// whether the page brought anything new; false with `error` when the answer
// is not the operation's.
using PageReader =
    std::function<bool(const XmlElement& answer, SearchState& state, bool& fresh, std::string& error)>;

// One object serves one FindSpans call. FindRecordings and FindHistory both go through Search,
// which starts a search, has ReadPages feed each answer to a reader, and ends the search. The
// deadline starts at construction and is shared, so a slow recording search leaves less time for
// the history. The login is held by reference and must outlive the object.
class RecordingSearch {
public:
    RecordingSearch(LoginSession& login, int32_t channel)
        : m_login(login), m_device(login.device()), m_channel(channel), m_deadline(Deadline::In(kSearchBoundMs)) {}

    SearchOutcome FindRecordings(std::vector<FoundRecording>& found);
    SearchOutcome FindHistory(int64_t fromUtcMs, int64_t toUtcMs, std::vector<RecordingStateEvent>& events);
    int32_t BitrateOf(const FoundRecording& recording);

private:
    SearchOutcome Failed(const char* step, const CallResult& result);
    SearchOutcome Search(const char* find, const BodyWriter& scope, const char* results, const PageReader& reader);
    SearchOutcome ReadPages(const char* operation, const std::string& token, const PageReader& reader);
    void EndSearch(const std::string& token);
    void WriteScope(QXmlStreamWriter& w) const;
    bool OfOtherChannel(const FoundRecording& recording) const;
    std::string Where() const { return m_login.host() + ":" + std::to_string(m_login.port()); }

    LoginSession& m_login;
    OnvifDevice& m_device;
    // Indexes login.channels() without a check here; FindSpans tests the range before it builds
    // the object.
    const int32_t m_channel;
    const Deadline m_deadline;
    // Cleared by BitrateOf at the first answer without a usable rate, so that the remaining
    // recordings cost no further requests.
    bool m_askInformation = true;
};

// The stop is tested first, so that a call cut short by a log-out is reported as kStopped and not
// traced as a fault of the device.
SearchOutcome RecordingSearch::Failed(const char* step, const CallResult& result) {
    if (result.status == CallStatus::kStopped || m_login.Stopped()) return SearchOutcome::kStopped;
    netsdk::trace::Line("%s %s: %s", Where().c_str(), step, result.error.c_str());
    return SearchOutcome::kFailed;
}

// Shared by both searches, so that recordings and history are asked for the same video source. It
// writes into the element the caller has open.
void RecordingSearch::WriteScope(QXmlStreamWriter& w) const {
    w.writeStartElement(ns::kSearch, "Scope");
    w.writeStartElement(ns::kSchema, "IncludedSources");
    w.writeTextElement(ns::kSchema, "Token",
                       QString::fromStdString(m_login.channels()[static_cast<size_t>(m_channel)].sourceToken));
    w.writeEndElement();
    w.writeEndElement();
}

// Starts a search, reads its pages and ends it, whatever happened between.
SearchOutcome RecordingSearch::Search(const char* find, const BodyWriter& request, const char* results,
                                      const PageReader& reader) {
    const CallResult started = m_device.Call(Service::kSearch, request);
    // Without a started search there is no token, hence nothing to end.
    if (!started.Ok()) return Failed(find, started);
    const std::string token = ReadSearchToken(*started.body());
    if (token.empty()) {
        netsdk::trace::Line("%s %s: no search token in the answer", Where().c_str(), find);
        return SearchOutcome::kFailed;
    }
    // ReadPages reports its failures through its return value, which is held back until EndSearch
    // has run; an early return between the two lines would leave the search open on the device.
    const SearchOutcome outcome = ReadPages(results, token, reader);
    EndSearch(token);
    return outcome;
}

SearchOutcome RecordingSearch::ReadPages(const char* operation, const std::string& token, const PageReader& reader) {
    // The device may hold an answer for the wait time: keep it well inside
    // the time a request may take.
    const int32_t waitMs = std::max(100, std::min(1000, m_login.settings().waitMs / 2));
    // The milliseconds are padded to three digits: a wait of 250 gives PT0.250S, where an unpadded
    // PT0.250S written from 50 would read as PT0.50S and mean half a second.
    const QString waitTime = QStringLiteral("PT%1.%2S").arg(waitMs / 1000).arg(waitMs % 1000, 3, 10, QChar('0'));
    // Counts pages in a row without anything new, not such pages in total.
    int idle = 0;
    for (int page = 0; page < kMaxPages && idle < kMaxIdlePages; ++page) {
        // Tested before each request, so a search that is already late sends no further one.
        if (m_deadline.Passed()) {
            netsdk::trace::Line("%s: the search did not complete within %lld s", Where().c_str(),
                                static_cast<long long>(kSearchBoundMs / 1000));
            return SearchOutcome::kFailed;
        }
        const CallResult answer = m_device.Call(Service::kSearch, [&](QXmlStreamWriter& w) {
            w.writeStartElement(ns::kSearch, operation);
            w.writeTextElement(ns::kSearch, "SearchToken", QString::fromStdString(token));
            w.writeTextElement(ns::kSearch, "MaxResults", QString::number(kPageSize));
            w.writeTextElement(ns::kSearch, "WaitTime", waitTime);
            w.writeEndElement();
        });
        if (!answer.Ok()) return Failed(operation, answer);
        SearchState state = SearchState::kUnknown;
        bool fresh = false;
        std::string error;
        // The reader gets a body only after Ok() held; its refusal covers both a wrong answer
        // element and too many items.
        if (!reader(*answer.body(), state, fresh, error)) {
            netsdk::trace::Line("%s %s: %s", Where().c_str(), operation, error.c_str());
            return SearchOutcome::kFailed;
        }
        // A state the device does not name ends the search like Completed.
        if (state != SearchState::kQueued && state != SearchState::kSearching) return SearchOutcome::kFound;
        // Only the states Queued and Searching get here. One page with something new sets the
        // count back to zero, so a slow search that still makes progress goes on.
        idle = fresh ? 0 : idle + 1;
    }
    netsdk::trace::Line("%s: the search did not complete (%d pages in a row brought nothing new, or %d pages)",
                        Where().c_str(), kMaxIdlePages, kMaxPages);
    return SearchOutcome::kFailed;
}

// Gathers the recordings of all pages into `found`, each token once. `seen` also holds the
// recordings of other channels, so the limit applies to everything the device sent and not just to
// what is kept.
SearchOutcome RecordingSearch::FindRecordings(std::vector<FoundRecording>& found) {
    std::set<std::string> seen;
    const auto request = [&](QXmlStreamWriter& w) {
        w.writeStartElement(ns::kSearch, "FindRecordings");
        WriteScope(w);
        w.writeTextElement(ns::kSearch, "KeepAliveTime", "PT60S");
        w.writeEndElement();
    };
    return Search("FindRecordings", request, "GetRecordingSearchResults",
                  [&](const XmlElement& answer, SearchState& state, bool& fresh, std::string& error) {
                      RecordingPage page;
                      if (!ReadRecordingPage(answer, page, error)) return false;
                      state = page.state;
                      for (FoundRecording& recording : page.recordings) {
                          // Some pages may repeat a recording; the first report of a token wins
                          // and a repeat does not count as progress.
                          if (!seen.insert(recording.token).second) continue;
                          // Set before the channel test: on a device that ignores the scope, a
                          // page full of other channels' recordings is still progress and must not
                          // count as idle.
                          fresh = true;
                          if (!OfOtherChannel(recording)) found.push_back(std::move(recording));
                      }
                      // The 10000th distinct token already fails the search. As one page is cut at
                      // the same number, an oversized single page can reach this limit too.
                      if (seen.size() < kMaxFoundRecordings) return true;
                      error = "more than " + std::to_string(kMaxFoundRecordings - 1) + " recordings";
                      return false;
                  });
}

// The recording-history events of the channel in the range, with the
// state at its start.
SearchOutcome RecordingSearch::FindHistory(int64_t fromUtcMs, int64_t toUtcMs,
                                           std::vector<RecordingStateEvent>& events) {
    // The child elements follow the order of the ONVIF schema, which defines a sequence; keep it
    // when adding one.
    const auto request = [&](QXmlStreamWriter& w) {
        w.writeStartElement(ns::kSearch, "FindEvents");
        w.writeTextElement(ns::kSearch, "StartPoint", QString::fromStdString(FormatUtc(fromUtcMs)));
        w.writeTextElement(ns::kSearch, "EndPoint", QString::fromStdString(FormatUtc(toUtcMs)));
        WriteScope(w);
        // Only the recording history: the rest of the device's events are of no use here.
        w.writeStartElement(ns::kSearch, "SearchFilter");
        w.writeStartElement(kNotification, "TopicExpression");
        w.writeNamespace(kTopics, "tns1");
        w.writeAttribute("Dialect", kConcreteSet);
        w.writeCharacters("tns1:RecordingHistory//.");
        w.writeEndElement();
        w.writeEndElement();
        // Asks for the state at StartPoint as well, since a recording that began before the range
        // may have no event inside it near the start.
        w.writeTextElement(ns::kSearch, "IncludeStartState", "true");
        w.writeTextElement(ns::kSearch, "KeepAliveTime", "PT60S");
        w.writeEndElement();
    };
    return Search("FindEvents", request, "GetEventSearchResults",
                  [&](const XmlElement& answer, SearchState& state, bool& fresh, std::string& error) {
                      EventPage page;
                      if (!ReadEventPage(answer, page, error)) return false;
                      state = page.state;
                      // Any event counts as new, with no comparison to earlier pages. A search
                      // that keeps sending events is bounded by the event limit, the page count
                      // and the deadline.
                      fresh = !page.events.empty();
                      for (RecordingStateEvent& event : page.events) events.push_back(std::move(event));
                      if (events.size() < kMaxFoundEvents) return true;
                      error = "more than " + std::to_string(kMaxFoundEvents - 1) + " recording history events";
                      return false;
                  });
}

// The outcome of the search is already settled, so a failure here is only traced, and a stop not
// even that.
void RecordingSearch::EndSearch(const std::string& token) {
    const CallResult ended = m_device.Call(Service::kSearch, [&](QXmlStreamWriter& w) {
        w.writeStartElement(ns::kSearch, "EndSearch");
        w.writeTextElement(ns::kSearch, "SearchToken", QString::fromStdString(token));
        w.writeEndElement();
    });
    if (!ended.Ok() && ended.status != CallStatus::kStopped)
        netsdk::trace::Line("%s EndSearch: %s", Where().c_str(), ended.error.c_str());
}

// A device that ignores the scope: recordings whose source is another
// channel's video source are not this channel's.
bool RecordingSearch::OfOtherChannel(const FoundRecording& recording) const {
    // Only a source known to belong to another channel rules a recording out. An empty source, or
    // a token that no channel has, keeps it, so a device that names its sources differently does
    // not lose its recordings.
    if (recording.sourceId.empty()) return false;
    const auto& channels = m_login.channels();
    const std::string& own = channels[static_cast<size_t>(m_channel)].sourceToken;
    // The own source is compared first, so a recording stays when two channels share one video
    // source.
    if (recording.sourceId == own) return false;
    return std::any_of(channels.begin(), channels.end(),
                       [&](const ChannelProfiles& other) { return other.sourceToken == recording.sourceId; });
}

// The recording's own rate (the search result, else GetRecordingInformation,
// asked until an answer states none), else the channel's main profile's
// video rate plus its audio rate when the recording has audio, else the
// defaults.
int32_t RecordingSearch::BitrateOf(const FoundRecording& recording) {
    if (recording.bitrateKbps > 0) return recording.bitrateKbps;
    if (m_askInformation && !m_login.Stopped()) {
        const CallResult answer = m_device.Call(Service::kSearch, [&](QXmlStreamWriter& w) {
            w.writeStartElement(ns::kSearch, "GetRecordingInformation");
            w.writeTextElement(ns::kSearch, "RecordingToken", QString::fromStdString(recording.token));
            w.writeEndElement();
        });
        FoundRecording information;
        // `body` points into `answer`, which therefore has to stay alive until the rate has been
        // read.
        const XmlElement* body = answer.Ok() ? answer.body()->Child("RecordingInformation") : nullptr;
        if (body != nullptr && ReadRecordingInformation(*body, information) && information.bitrateKbps > 0)
            return information.bitrateKbps;
        m_askInformation = false;  // this device does not state rates there
    }
    const ChannelProfiles& channel = m_login.channels()[static_cast<size_t>(m_channel)];
    const int32_t video = channel.mainBitrateKbps > 0 ? channel.mainBitrateKbps : static_cast<int32_t>(kDefaultBitrateKbps);
    const int32_t audio = channel.mainAudioKbps > 0 ? channel.mainAudioKbps : kDefaultAudioKbps;
    // With a main profile of 4096 and no audio rate, a recording with audio gives 4096 + 64 =
    // 4160. A rate stated for the recording itself is returned earlier, with no audio added.
    return recording.hasAudio ? video + audio : video;
}

// Recordings are stamped by the device's clock, so "now" is this host's clock moved by the
// device's offset. It stands in for the end of a recording that states none.
int64_t DeviceNowMs(LoginSession& login) {
    return QDateTime::currentMSecsSinceEpoch() + login.device().ClockOffsetMs();
}

}  // namespace

namespace {

// `recording` points into the vector given to CandidatesOf; that vector must neither change nor go
// away while candidates are in use.
struct Candidate {
    RecordingSpan span;
    const FoundRecording* recording = nullptr;
};

// Each recording's stretches of data inside [from, to): from its history
// events when the device tells them, else its whole data span.
std::vector<Candidate> CandidatesOf(const std::vector<FoundRecording>& found,
                                    const std::vector<RecordingStateEvent>& history, int32_t channel, int64_t from,
                                    int64_t to, int64_t now) {
    std::vector<Candidate> candidates;
    for (const FoundRecording& recording : found) {
        // Without a start there is no span to cut, and history events alone do not bring such a
        // recording back.
        if (!recording.hasFrom) continue;
        const int64_t recordedTo = recording.hasTo ? recording.toUtcMs : now;  // still recording
        const int64_t low = std::max(from, recording.fromUtcMs);
        const int64_t high = std::min(to, recordedTo);
        // Drops recordings that only touch the range or hold no time: with the range [100, 200),
        // data from 200 on gives low = high = 200.
        if (high <= low) continue;
        bool told = false;
        auto stretches = DataStretches(history, recording.token, recording.videoTrack, low, high, told);
        // The whole span is used only when the history says nothing of this recording. When it
        // does and yields no stretch, the recording gives no candidate.
        if (!told) stretches = {{low, high}};
        for (const auto& stretch : stretches) {
            Candidate candidate;
            candidate.span.recordingToken = recording.token;
            candidate.span.channel = channel;
            candidate.span.startUtcMs = stretch.first;
            candidate.span.endUtcMs = stretch.second;
            candidate.span.recordType = kRecordType;
            candidate.recording = &recording;
            candidates.push_back(std::move(candidate));
        }
    }
    // FindSpans stops at its limit, so the order decides which spans are returned: the earliest.
    // The token settles equal starts, which keeps the result the same whatever order the device
    // answers in.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.span.startUtcMs != b.span.startUtcMs) return a.span.startUtcMs < b.span.startUtcMs;
        return a.span.recordingToken < b.span.recordingToken;
    });
    return candidates;
}

// Uses the same half-open overlap as CandidatesOf, without cutting. It spares the history search
// when no recording can reach the range.
bool AnyInRange(const std::vector<FoundRecording>& found, int64_t from, int64_t to, int64_t now) {
    return std::any_of(found.begin(), found.end(), [&](const FoundRecording& recording) {
        return recording.hasFrom && recording.fromUtcMs < to && (recording.hasTo ? recording.toUtcMs : now) > from;
    });
}

}  // namespace

// Finds the recordings first, then their history, then turns the sorted candidates into spans with
// a size estimate. A failed recording search is returned as it is, while a failed history search
// only makes the result coarser. `spans` is emptied at the start, but may be partly filled when
// kStopped comes back from the last loop.
SearchOutcome FindSpans(LoginSession& login, int32_t channel, int64_t fromUtcMs, int64_t toUtcMs, size_t limit,
                        std::vector<RecordingSpan>& spans) {
    spans.clear();
    if (login.Stopped()) return SearchOutcome::kStopped;
    if (!login.device().Offers(Service::kSearch)) {
        netsdk::trace::Line("%s:%u offers no recording search service: no recordings found", login.host().c_str(),
                            login.port());
        return SearchOutcome::kNoService;
    }
    // Has to come before RecordingSearch is built, whose methods index the channels with this
    // number unchecked.
    if (channel < 0 || static_cast<size_t>(channel) >= login.channels().size()) {
        netsdk::trace::Line("%s:%u has no channel %d", login.host().c_str(), login.port(), channel);
        return SearchOutcome::kFailed;
    }
    // An empty or reversed range and a limit of zero are answered without any search request.
    if (toUtcMs <= fromUtcMs || limit == 0) return SearchOutcome::kNothing;

    RecordingSearch search(login, channel);
    std::vector<FoundRecording> found;
    const SearchOutcome outcome = search.FindRecordings(found);
    if (outcome != SearchOutcome::kFound) return outcome;
    // Read once and handed to both AnyInRange and CandidatesOf, so that they agree on where a
    // recording without an end stops.
    const int64_t now = DeviceNowMs(login);
    if (!AnyInRange(found, fromUtcMs, toUtcMs, now)) return SearchOutcome::kNothing;

    std::vector<RecordingStateEvent> history;
    const SearchOutcome events = search.FindHistory(fromUtcMs, toUtcMs, history);
    if (events == SearchOutcome::kStopped) return events;
    if (events != SearchOutcome::kFound) {
        netsdk::trace::Line("%s:%u: no recording history: each recording is one span", login.host().c_str(),
                            login.port());
        // The search may have failed after some pages. Spans cut from half a history could show
        // gaps that do not exist, so the events read so far are dropped.
        history.clear();
    }

    for (Candidate& candidate : CandidatesOf(found, history, channel, fromUtcMs, toUtcMs, now)) {
        // Counts the spans kept, so a recording left out for its long name does not use up the
        // limit.
        if (spans.size() == limit) break;
        if (login.Stopped()) return SearchOutcome::kStopped;
        const std::string name = MakeRecordingName(candidate.span.recordingToken, candidate.span.startUtcMs);
        // A name that fills the field exactly is allowed, as SpanOfFileRecord reads it without
        // needing a terminator. A longer one would be cut and could not be decoded back to its
        // token and start.
        if (name.size() > sizeof(NetFileRecord::fileName)) {
            netsdk::trace::Line("%s:%u recording %.64s: its file name would be %zu bytes (at most %zu): left out",
                                login.host().c_str(), login.port(), candidate.span.recordingToken.c_str(), name.size(),
                                sizeof(NetFileRecord::fileName));
            continue;
        }
        const int64_t kbps = search.BitrateOf(*candidate.recording);
        // Kilobits per second times milliseconds is bits, and divided by 8 bytes: 2048 for one
        // hour is 2048 * 3600000 / 8 = 921600000. The product before the division exceeds 32 bits,
        // hence the int64_t.
        candidate.span.estimatedBytes = kbps * (candidate.span.endUtcMs - candidate.span.startUtcMs) / 8;
        spans.push_back(std::move(candidate.span));
    }
    // Candidates may all have been left out, so an empty list is still reported as kNothing.
    return spans.empty() ? SearchOutcome::kNothing : SearchOutcome::kFound;
}

void FillFileRecord(const LoginSession& login, const RecordingSpan& span, NetFileRecord& record) {
    // The zeroes also end any name shorter than the field, which SpanOfFileRecord relies on to
    // find its length.
    std::memset(&record, 0, sizeof record);
    record.channel = span.channel;
    // Rounds up, so that a small span does not show as empty: 1 byte gives 1 KiB, 1025 bytes give
    // 2. A negative estimate counts as 0.
    const int64_t kib = (std::max<int64_t>(span.estimatedBytes, 0) + 1023) / 1024;
    // The field is 32 bits wide; larger sizes are held at INT32_MAX instead of wrapping to a
    // negative number.
    record.fileSizeKB = static_cast<int32_t>(std::min<int64_t>(kib, INT32_MAX));
    const std::string name = MakeRecordingName(span.recordingToken, span.startUtcMs);
    std::memcpy(record.fileName, name.data(), std::min(name.size(), sizeof record.fileName));
    record.startTime = UtcToDeviceLocal(login, span.startUtcMs);
    record.endTime = UtcToDeviceLocal(login, span.endUtcMs);
}

// Rebuilds a span from the record alone. Token and start come from the name, in UTC, so
// record.startTime is not read and a change of the device's time zone cannot shift the start.
// `span` is written only on success.
bool SpanOfFileRecord(const LoginSession& login, const NetFileRecord& record, RecordingSpan& span) {
    // The length is bounded by the field, since a name of full size has no terminating zero.
    const std::string name(record.fileName, strnlen(record.fileName, sizeof record.fileName));
    RecordingSpan read;
    if (!ParseRecordingName(name, read.recordingToken, read.startUtcMs)) return false;
    // The record may stem from an earlier log-in with more channels, so its number is checked
    // against the present ones.
    if (record.channel < 0 || static_cast<size_t>(record.channel) >= login.channels().size()) return false;
    read.channel = record.channel;
    // The end from the record's local end time; a record whose end is not
    // after its start (one a client made) keeps only the start.
    const NetTime end{record.endTime.year, record.endTime.month,  record.endTime.day,
                      record.endTime.hour, record.endTime.minute, record.endTime.second};
    const int64_t endUtcMs = DeviceLocalToUtcMs(login, end);
    // An end that has no instant in the device's zone is treated like one not after the start: the
    // span becomes empty, with end equal to start.
    read.endUtcMs = endUtcMs != kNoInstant && endUtcMs > read.startUtcMs ? endUtcMs : read.startUtcMs;
    // The size was rounded up to KiB, so the estimate does not come back exactly: 1025 bytes
    // return as 2048.
    read.estimatedBytes = record.fileSizeKB > 0 ? static_cast<int64_t>(record.fileSizeKB) * 1024 : 0;
    read.recordType = kRecordType;
    span = std::move(read);
    return true;
}

}  // namespace standard
