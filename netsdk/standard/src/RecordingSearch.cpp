// The recording search of a channel: FindRecordings scoped to the
// channel's video source, GetRecordingSearchResults until the search is
// Completed, EndSearch in every case; each recording's data span from its
// tracks (else EarliestRecording/LatestRecording), cut to the range asked.
#include "DeviceZone.h"
#include "LoginSession.h"
#include "RecordingName.h"
#include "RecordingResults.h"
#include "RecordingSpan.h"
#include "Trace.h"

#include <QDateTime>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

namespace standard {

namespace {

// A recording without a stated bit rate, on a channel whose profile states
// none either, is estimated at this rate.
constexpr int64_t kDefaultBitrateKbps = 2048;
// Every search ends within this time, whatever the device answers.
constexpr int64_t kSearchBoundMs = 30000;
constexpr int kMaxPages = 1000;
constexpr int32_t kPageSize = 100;
constexpr int32_t kRecordType = 1;

class RecordingSearch {
public:
    RecordingSearch(LoginSession& login, int32_t channel)
        : m_login(login), m_device(login.device()), m_channel(channel), m_deadline(Deadline::In(kSearchBoundMs)) {}

    SearchOutcome Run(std::vector<FoundRecording>& found);
    int32_t BitrateOf(const std::string& token);

private:
    SearchOutcome Failed(const char* step, const CallResult& result);
    SearchOutcome ReadPages(const std::string& token, std::vector<FoundRecording>& found);
    void EndSearch(const std::string& token);
    bool OfOtherChannel(const FoundRecording& recording) const;
    std::string Where() const { return m_login.host() + ":" + std::to_string(m_login.port()); }

    LoginSession& m_login;
    OnvifDevice& m_device;
    const int32_t m_channel;
    const Deadline m_deadline;
    bool m_informationRefused = false;
};

SearchOutcome RecordingSearch::Failed(const char* step, const CallResult& result) {
    if (result.status == CallStatus::kStopped || m_login.Stopped()) return SearchOutcome::kStopped;
    netsdk::trace::Line("%s %s: %s", Where().c_str(), step, result.error.c_str());
    return SearchOutcome::kFailed;
}

SearchOutcome RecordingSearch::Run(std::vector<FoundRecording>& found) {
    const std::string source = m_login.channels()[static_cast<size_t>(m_channel)].sourceToken;
    const CallResult started = m_device.Call(Service::kSearch, [&](QXmlStreamWriter& w) {
        w.writeStartElement(ns::kSearch, "FindRecordings");
        w.writeStartElement(ns::kSearch, "Scope");
        w.writeStartElement(ns::kSchema, "IncludedSources");
        w.writeTextElement(ns::kSchema, "Token", QString::fromStdString(source));
        w.writeEndElement();
        w.writeEndElement();
        w.writeTextElement(ns::kSearch, "KeepAliveTime", "PT60S");
        w.writeEndElement();
    });
    if (!started.Ok()) return Failed("FindRecordings", started);
    const std::string token = ReadSearchToken(*started.body());
    if (token.empty()) {
        netsdk::trace::Line("%s FindRecordings: no search token in the answer", Where().c_str());
        return SearchOutcome::kFailed;
    }
    const SearchOutcome outcome = ReadPages(token, found);
    EndSearch(token);
    return outcome;
}

SearchOutcome RecordingSearch::ReadPages(const std::string& token, std::vector<FoundRecording>& found) {
    std::set<std::string> seen;
    // The device may hold an answer for the wait time: keep it well inside
    // the time a request may take.
    const int32_t waitMs = std::max(100, std::min(1000, m_login.settings().waitMs / 2));
    const QString waitTime = QStringLiteral("PT%1.%2S").arg(waitMs / 1000).arg(waitMs % 1000, 3, 10, QChar('0'));
    for (int page = 0; page < kMaxPages; ++page) {
        if (m_deadline.Passed()) {
            netsdk::trace::Line("%s: the recording search did not complete within %lld s", Where().c_str(),
                                static_cast<long long>(kSearchBoundMs / 1000));
            return SearchOutcome::kFailed;
        }
        const CallResult answer = m_device.Call(Service::kSearch, [&](QXmlStreamWriter& w) {
            w.writeStartElement(ns::kSearch, "GetRecordingSearchResults");
            w.writeTextElement(ns::kSearch, "SearchToken", QString::fromStdString(token));
            w.writeTextElement(ns::kSearch, "MaxResults", QString::number(kPageSize));
            w.writeTextElement(ns::kSearch, "WaitTime", waitTime);
            w.writeEndElement();
        });
        if (!answer.Ok()) return Failed("GetRecordingSearchResults", answer);
        RecordingPage results;
        std::string error;
        if (!ReadRecordingPage(*answer.body(), results, error)) {
            netsdk::trace::Line("%s GetRecordingSearchResults: %s", Where().c_str(), error.c_str());
            return SearchOutcome::kFailed;
        }
        for (FoundRecording& recording : results.recordings) {
            if (found.size() >= kMaxFoundRecordings) break;
            if (OfOtherChannel(recording) || !seen.insert(recording.token).second) continue;
            found.push_back(std::move(recording));
        }
        // A state the device does not name ends the search like Completed.
        if (results.state != SearchState::kQueued && results.state != SearchState::kSearching)
            return SearchOutcome::kFound;
    }
    netsdk::trace::Line("%s: the recording search did not complete in %d pages", Where().c_str(), kMaxPages);
    return SearchOutcome::kFailed;
}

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
    if (recording.sourceId.empty()) return false;
    const auto& channels = m_login.channels();
    const std::string& own = channels[static_cast<size_t>(m_channel)].sourceToken;
    if (recording.sourceId == own) return false;
    return std::any_of(channels.begin(), channels.end(),
                       [&](const ChannelProfiles& other) { return other.sourceToken == recording.sourceId; });
}

// The recording's own rate (GetRecordingInformation), else the channel's
// main profile's, else the default.
int32_t RecordingSearch::BitrateOf(const std::string& token) {
    if (!m_informationRefused && !m_login.Stopped()) {
        const CallResult answer = m_device.Call(Service::kSearch, [&](QXmlStreamWriter& w) {
            w.writeStartElement(ns::kSearch, "GetRecordingInformation");
            w.writeTextElement(ns::kSearch, "RecordingToken", QString::fromStdString(token));
            w.writeEndElement();
        });
        FoundRecording information;
        const XmlElement* body = answer.Ok() ? answer.body()->Child("RecordingInformation") : nullptr;
        if (body != nullptr && ReadRecordingInformation(*body, information) && information.bitrateKbps > 0)
            return information.bitrateKbps;
        m_informationRefused = !answer.Ok();
    }
    const int32_t profile = m_login.channels()[static_cast<size_t>(m_channel)].mainBitrateKbps;
    return profile > 0 ? profile : static_cast<int32_t>(kDefaultBitrateKbps);
}

int64_t DeviceNowMs(LoginSession& login) {
    return QDateTime::currentMSecsSinceEpoch() + login.device().ClockOffsetMs();
}

}  // namespace

SearchOutcome FindSpans(LoginSession& login, int32_t channel, int64_t fromUtcMs, int64_t toUtcMs, size_t limit,
                        std::vector<RecordingSpan>& spans) {
    spans.clear();
    if (login.Stopped()) return SearchOutcome::kStopped;
    if (!login.device().Offers(Service::kSearch)) {
        netsdk::trace::Line("%s:%u offers no recording search service: no recordings found", login.host().c_str(),
                            login.port());
        return SearchOutcome::kNoService;
    }
    if (channel < 0 || static_cast<size_t>(channel) >= login.channels().size()) {
        netsdk::trace::Line("%s:%u has no channel %d", login.host().c_str(), login.port(), channel);
        return SearchOutcome::kFailed;
    }
    if (toUtcMs <= fromUtcMs || limit == 0) return SearchOutcome::kNothing;

    RecordingSearch search(login, channel);
    std::vector<FoundRecording> found;
    const SearchOutcome outcome = search.Run(found);
    if (outcome != SearchOutcome::kFound) return outcome;

    struct Candidate {
        RecordingSpan span;
        int32_t statedKbps;
    };
    std::vector<Candidate> candidates;
    const int64_t now = DeviceNowMs(login);
    for (const FoundRecording& recording : found) {
        if (!recording.hasFrom) continue;
        const int64_t recordedTo = recording.hasTo ? recording.toUtcMs : now;  // still recording
        const int64_t from = std::max(fromUtcMs, recording.fromUtcMs);
        const int64_t to = std::min(toUtcMs, recordedTo);
        if (to <= from) continue;
        Candidate candidate;
        candidate.span.recordingToken = recording.token;
        candidate.span.channel = channel;
        candidate.span.startUtcMs = from;
        candidate.span.endUtcMs = to;
        candidate.span.recordType = kRecordType;
        candidate.statedKbps = recording.bitrateKbps;
        candidates.push_back(std::move(candidate));
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.span.startUtcMs != b.span.startUtcMs) return a.span.startUtcMs < b.span.startUtcMs;
        return a.span.recordingToken < b.span.recordingToken;
    });
    for (Candidate& candidate : candidates) {
        if (spans.size() == limit) break;
        if (login.Stopped()) return SearchOutcome::kStopped;
        const std::string name = MakeRecordingName(candidate.span.recordingToken, candidate.span.startUtcMs);
        if (name.size() > sizeof(NetFileRecord::fileName)) {
            netsdk::trace::Line("%s:%u recording %.64s: its file name would be %zu bytes (at most %zu): left out",
                                login.host().c_str(), login.port(), candidate.span.recordingToken.c_str(), name.size(),
                                sizeof(NetFileRecord::fileName));
            continue;
        }
        const int64_t kbps =
            candidate.statedKbps > 0 ? candidate.statedKbps : search.BitrateOf(candidate.span.recordingToken);
        candidate.span.estimatedBytes = kbps * (candidate.span.endUtcMs - candidate.span.startUtcMs) / 8;
        spans.push_back(std::move(candidate.span));
    }
    return spans.empty() ? SearchOutcome::kNothing : SearchOutcome::kFound;
}

void FillFileRecord(const LoginSession& login, const RecordingSpan& span, NetFileRecord& record) {
    std::memset(&record, 0, sizeof record);
    record.channel = span.channel;
    const int64_t kib = (std::max<int64_t>(span.estimatedBytes, 0) + 1023) / 1024;
    record.fileSizeKB = static_cast<int32_t>(std::min<int64_t>(kib, INT32_MAX));
    const std::string name = MakeRecordingName(span.recordingToken, span.startUtcMs);
    std::memcpy(record.fileName, name.data(), std::min(name.size(), sizeof record.fileName));
    record.startTime = UtcToDeviceLocal(login, span.startUtcMs);
    record.endTime = UtcToDeviceLocal(login, span.endUtcMs);
}

bool SpanOfFileRecord(const LoginSession& login, const NetFileRecord& record, RecordingSpan& span) {
    const std::string name(record.fileName, strnlen(record.fileName, sizeof record.fileName));
    RecordingSpan read;
    if (!ParseRecordingName(name, read.recordingToken, read.startUtcMs)) return false;
    if (record.channel < 0 || static_cast<size_t>(record.channel) >= login.channels().size()) return false;
    read.channel = record.channel;
    // The end from the record's local end time; a record whose end is not
    // after its start (one a client made) keeps only the start.
    const NetTime end{record.endTime.year, record.endTime.month,  record.endTime.day,
                      record.endTime.hour, record.endTime.minute, record.endTime.second};
    const int64_t endUtcMs = DeviceLocalToUtcMs(login, end);
    read.endUtcMs = endUtcMs != kNoInstant && endUtcMs > read.startUtcMs ? endUtcMs : read.startUtcMs;
    read.estimatedBytes = record.fileSizeKB > 0 ? static_cast<int64_t>(record.fileSizeKB) * 1024 : 0;
    read.recordType = kRecordType;
    span = std::move(read);
    return true;
}

}  // namespace standard
