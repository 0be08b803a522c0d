// Record search against a scripted recorder: the spans of a channel cut to
// the range and in time order, paging until Completed, EndSearch after
// every started search, the size estimate, the made-up names, the
// device's zone in the file records, and faults and stops on the way.
#include "FileSearch.h"
#include "LoginSession.h"
#include "RecordingEvents.h"
#include "RecordingName.h"
#include "RecordingResults.h"
#include "RecordingSpan.h"
#include "ScriptedRecorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace standard;
using namespace standardtest;

namespace {

// Runs the span search and the file search against ScriptedRecorder, whose recordings, history and
// canned answers a test sets up before it logs in. The tests compare the spans or file records
// returned and then count the requests the recorder received, since a search left open or a
// needless question shows only there. Others call the parts directly: history events to stretches
// of data, name making and parsing, date-times and recording information. Spans are in UTC
// milliseconds; the device's zone matters only in the conditions and records of the file search.
struct Span {
    std::string token;
    int64_t from, to;
};

void ExpectSpans(const std::vector<RecordingSpan>& spans, const std::vector<Span>& expected) {
    std::string found;
    // The tokens are gathered first, so that a wrong count also shows which recordings were found.
    for (const auto& span : spans) found += span.recordingToken + " ";
    // Must stop here on a mismatch, as the loop indexes expected by the positions in spans.
    ASSERT_EQ(spans.size(), expected.size()) << found;
    for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_EQ(spans[i].recordingToken, expected[i].token) << i;
        EXPECT_EQ(spans[i].startUtcMs, expected[i].from) << i;
        EXPECT_EQ(spans[i].endUtcMs, expected[i].to) << i;
        EXPECT_EQ(spans[i].channel, 0) << i;
        EXPECT_EQ(spans[i].recordType, 1) << i;
    }
}

}  // namespace

TEST(RecordingSearch, FindsTheChannelsSpansCutToTheRangeInTimeOrder) {
    ScriptedRecorder recorder;
    // The later rec-b is listed ahead of rec-a, so the order of this list is not the order
    // expected back.
    recorder.recordings = {
        Recording("rec-b", "src0", "2025-01-10T10:00:00Z", "2025-01-10T10:10:00Z"),
        Recording("rec-a", "src0", "2025-01-10T09:00:00.250Z", "2025-01-10T09:30:00Z"),
        Recording("rec-other", "src1", "2025-01-10T09:00:00Z", "2025-01-10T11:00:00Z"),  // scope ignored
        Recording("rec-before", "src0", "2025-01-10T08:00:00Z", "2025-01-10T09:15:00Z"),  // touches the start only
        Recording("rec-after", "src0", "2025-01-10T12:00:00Z", "2025-01-10T12:10:00Z"),
        Recording("rec-offset", "", "2025-01-10T10:20:00+01:00", "2025-01-10T10:25:00+01:00"),
    };
    auto login = LogIn(recorder);
    std::vector<RecordingSpan> spans;
    ASSERT_EQ(FindSpans(*login, 0, Utc(2025, 1, 10, 9, 15, 0), Utc(2025, 1, 10, 10, 5, 0), 100, spans),
              SearchOutcome::kFound);
    // The range 09:15 to 10:05 cuts the start of rec-a and the end of rec-b. 10:20+01:00 is 09:20
    // UTC, which puts rec-offset between them. rec-before ends exactly at 09:15 and leaves
    // nothing, so it is dropped. rec-other names another source and is dropped, while rec-offset,
    // which names none, is kept.
    ExpectSpans(spans, {{"rec-a", Utc(2025, 1, 10, 9, 15, 0), Utc(2025, 1, 10, 9, 30, 0)},
                        {"rec-offset", Utc(2025, 1, 10, 9, 20, 0), Utc(2025, 1, 10, 9, 25, 0)},
                        {"rec-b", Utc(2025, 1, 10, 10, 0, 0), Utc(2025, 1, 10, 10, 5, 0)}});
    // Scoped to the channel's video source, ended with the search's token.
    EXPECT_NE(recorder.Last("FindRecordings").find(">src0</"), std::string::npos);
    EXPECT_EQ(recorder.Count(":EndSearch", ">search-7</"), 1u);
    // The history of the same source and range, ended as well.
    EXPECT_NE(recorder.Last("FindEvents").find(">2025-01-10T09:15:00.000Z</"), std::string::npos);
    EXPECT_NE(recorder.Last("FindEvents").find(">src0</"), std::string::npos);
    EXPECT_NE(recorder.Last("FindEvents").find(">tns1:RecordingHistory//.</"), std::string::npos);
    // The history search has a token of its own, so ending the recording search does not end it.
    EXPECT_EQ(recorder.Count(":EndSearch", ">events-8</"), 1u);
    // The search service is reached at the path it advertises, at the address logged in to.
    EXPECT_NE(recorder.Last("FindRecordings").find("POST /onvif/search_service "), std::string::npos);
}

TEST(RecordingSearch, ReadsEveryPageUntilTheSearchIsCompleted) {
    ScriptedRecorder recorder;
    recorder.pageSize = 2;
    for (int i = 0; i < 7; ++i) {
        const std::string minute = std::to_string(10 + i);
        recorder.recordings.push_back(Recording("rec-" + std::to_string(i), "src0", "2025-01-10T08:" + minute + ":00Z",
                                                "2025-01-10T08:" + minute + ":30Z"));
    }
    // The copy of rec-3 comes at the end of the list, far from the first one, so duplicates have
    // to be noticed across pages and not just within one.
    recorder.recordings.push_back(recorder.recordings[3]);  // a device that sends one twice
    auto login = LogIn(recorder);
    std::vector<RecordingSpan> spans;
    ASSERT_EQ(FindSpans(*login, 0, Utc(2025, 1, 10, 0, 0, 0), Utc(2025, 1, 11, 0, 0, 0), 100, spans),
              SearchOutcome::kFound);
    ASSERT_EQ(spans.size(), 7u);
    for (size_t i = 0; i < spans.size(); ++i) EXPECT_EQ(spans[i].recordingToken, "rec-" + std::to_string(i));
    // Eight entries, the repeated one included, at two to a page make four requests.
    EXPECT_EQ(recorder.Count(":GetRecordingSearchResults"), 4u);
    EXPECT_EQ(recorder.Count(":EndSearch", ">search-7</"), 1u);
}

TEST(RecordingSearch, KeepsTheFirstSpansUpToTheLimit) {
    ScriptedRecorder recorder;
    // The test i-- > 0 lets the body see 4 down to 0, so the latest recording is listed first.
    // Cutting to three before sorting would keep rec-4 to rec-2 instead of rec-0 to rec-2.
    for (int i = 5; i-- > 0;)
        recorder.recordings.push_back(Recording("rec-" + std::to_string(i), "src0",
                                                "2025-01-10T0" + std::to_string(i) + ":00:00Z",
                                                "2025-01-10T0" + std::to_string(i) + ":30:00Z"));
    auto login = LogIn(recorder);
    std::vector<RecordingSpan> spans;
    ASSERT_EQ(FindSpans(*login, 0, Utc(2025, 1, 10, 0, 0, 0), Utc(2025, 1, 11, 0, 0, 0), 3, spans),
              SearchOutcome::kFound);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].recordingToken, "rec-0");
    EXPECT_EQ(spans[2].recordingToken, "rec-2");
    // Nothing in the range, or an empty range.
    EXPECT_EQ(FindSpans(*login, 0, Utc(2025, 1, 11, 0, 0, 0), Utc(2025, 1, 12, 0, 0, 0), 3, spans),
              SearchOutcome::kNothing);
    // The vector still held three spans from the search before, so a search that finds nothing
    // must clear it.
    EXPECT_TRUE(spans.empty());
    // 02:00 lies inside the reach of rec-2, but a range whose start equals its end has no length
    // and so holds nothing.
    EXPECT_EQ(FindSpans(*login, 0, Utc(2025, 1, 10, 2, 0, 0), Utc(2025, 1, 10, 2, 0, 0), 3, spans),
              SearchOutcome::kNothing);
}

TEST(RecordingSearch, EstimatesSizesFromTheStatedBitRate) {
    ScriptedRecorder recorder;
    recorder.mainBitrateKbps = 1000;
    // One recording for each place a rate can come from: its own Extension, the answer to
    // GetRecordingInformation, and the media profile.
    recorder.recordings = {
        Recording("rec-stated", "src0", "2025-01-10T08:00:00Z", "2025-01-10T08:01:00Z",
                  "<t:Extension><t:Bitrate>4000</t:Bitrate></t:Extension>"),
        Recording("rec-asked", "src0", "2025-01-10T08:02:00Z", "2025-01-10T08:03:00Z"),
        Recording("rec-profile", "src0", "2025-01-10T08:04:00Z", "2025-01-10T08:05:00Z"),
    };
    recorder.informationKbps["rec-asked"] = "500";
    auto login = LogIn(recorder);
    std::vector<RecordingSpan> spans;
    ASSERT_EQ(FindSpans(*login, 0, Utc(2025, 1, 10, 0, 0, 0), Utc(2025, 1, 11, 0, 0, 0), 100, spans),
              SearchOutcome::kFound);
    ASSERT_EQ(spans.size(), 3u);
    // 4000 kbit/s is 500000 bytes a second, so the 60 seconds come to 30000000 bytes. A rate given
    // for the recording is taken as it stands, with no audio added.
    EXPECT_EQ(spans[0].estimatedBytes, 4000 * 1000 / 8 * 60);
    EXPECT_EQ(spans[1].estimatedBytes, 500 * 1000 / 8 * 60);
    EXPECT_EQ(spans[2].estimatedBytes, (1000 + 64) * 1000 / 8 * 60);  // the profile's video and G.711 audio
    // rec-stated brings its own rate and needs no question, so the two requests are for rec-asked
    // and rec-profile.
    EXPECT_EQ(recorder.Count(":GetRecordingInformation"), 2u);        // not asked again once it told nothing

    ScriptedRecorder silent;  // no rate anywhere: the default
    silent.recordings = {Recording("rec", "src0", "2025-01-10T08:00:00Z", "2025-01-10T08:00:10Z")};
    auto other = LogIn(silent);
    ASSERT_EQ(FindSpans(*other, 0, Utc(2025, 1, 10, 0, 0, 0), Utc(2025, 1, 11, 0, 0, 0), 100, spans),
              SearchOutcome::kFound);
    ASSERT_EQ(spans.size(), 1u);
    // 2112 kbit/s is 264000 bytes a second, which makes 2640000 for the ten seconds.
    EXPECT_EQ(spans[0].estimatedBytes, (2048 + 64) * 1000 / 8 * 10);
}

TEST(RecordingSearch, EndsTheSearchAfterAFaultAndFailsClearly) {
    const std::string notResults = Http(200, Envelope("<q:SomethingElse/>"));
    const std::string noToken = Http(200, Envelope("<q:FindRecordingsResponse/>"));
    struct Case {
        const char* what;
        const char* operation;
        std::vector<std::string> answers;
        // Is 0 where FindRecordings gave no token, as there is then nothing to end; once a token
        // has been given, a failure must still end the search.
        size_t endSearches;
    } const kCases[] = {
        {"FindRecordings refused", "FindRecordings", {kFault}, 0},
        {"no search token", "FindRecordings", {noToken}, 0},
        {"results refused", "GetRecordingSearchResults", {kFault}, 1},
        {"not a result", "GetRecordingSearchResults", {notResults}, 1},
        {"a fault on the second page", "GetRecordingSearchResults",
         {Http(200, Envelope("<q:GetRecordingSearchResultsResponse><q:ResultList><t:SearchState>Searching"
                             "</t:SearchState></q:ResultList></q:GetRecordingSearchResultsResponse>")),
          kFault},
         1},
        {"never completed", "GetRecordingSearchResults",
         {Http(200, Envelope("<q:GetRecordingSearchResultsResponse><q:ResultList><t:SearchState>Searching"
                             "</t:SearchState></q:ResultList></q:GetRecordingSearchResultsResponse>"))},
         1},
    };
    // A new recorder for each case, so that the request counts start from zero.
    for (const Case& c : kCases) {
        ScriptedRecorder recorder;
        recorder.recordings = {Recording("rec", "src0", "2025-01-10T08:00:00Z", "2025-01-10T08:30:00Z")};
        recorder.answers[c.operation] = c.answers;
        auto login = LogIn(recorder);
        std::vector<RecordingSpan> spans;
        EXPECT_EQ(FindSpans(*login, 0, Utc(2025, 1, 10, 0, 0, 0), Utc(2025, 1, 11, 0, 0, 0), 100, spans),
                  SearchOutcome::kFailed)
            << c.what;
        // A failed search hands back no partial result, even when the fault came after a first
        // page.
        EXPECT_TRUE(spans.empty()) << c.what;
        EXPECT_EQ(recorder.Count(":EndSearch", ">search-7</"), c.endSearches) << c.what;
        // The history is asked for only after the recordings have been read to the end.
        EXPECT_EQ(recorder.Count(":FindEvents"), 0u) << c.what;
    }
}


TEST(RecordingSearch, SplitsARecordingWhereItsHistoryShowsGaps) {
    ScriptedRecorder recorder;
    recorder.recordings = {
        Recording("rec-gaps", "src0", "2025-01-10T08:00:00Z", "2025-01-10T09:00:00Z"),
        Recording("rec-track", "src0", "2025-01-10T10:00:00Z", "2025-01-10T11:00:00Z"),
        Recording("rec-whole", "src0", "2025-01-10T12:00:00Z", "2025-01-10T12:10:00Z"),
    };
    recorder.history = {
        History("rec-gaps", "", "2025-01-10T07:30:00Z", true, true),  // the state at the range's start
        History("rec-gaps", "", "2025-01-10T08:20:00Z", false),
        History("rec-gaps", "", "2025-01-10T08:40:00Z", true),
        // Only its video track tells: stopped (so it held data before) and started again.
        History("rec-track", "VIDEO001", "2025-01-10T10:30:00Z", false),
        History("rec-track", "VIDEO001", "2025-01-10T10:45:00Z", true),
        History("rec-track", "AUDIO001", "2025-01-10T10:10:00Z", false),  // not the video track
    };
    auto login = LogIn(recorder);
    std::vector<RecordingSpan> spans;
    ASSERT_EQ(FindSpans(*login, 0, Utc(2025, 1, 10, 7, 0, 0), Utc(2025, 1, 10, 12, 5, 0), 100, spans),
              SearchOutcome::kFound);
    // rec-gaps is on from before its start, off at 08:20 and on again at 08:40; its own end at
    // 09:00 closes the second span. For rec-track the audio stop at 10:10 makes no cut. rec-whole
    // has no events, so only the end of the range shortens it.
    ExpectSpans(spans, {{"rec-gaps", Utc(2025, 1, 10, 8, 0, 0), Utc(2025, 1, 10, 8, 20, 0)},
                        {"rec-gaps", Utc(2025, 1, 10, 8, 40, 0), Utc(2025, 1, 10, 9, 0, 0)},
                        {"rec-track", Utc(2025, 1, 10, 10, 0, 0), Utc(2025, 1, 10, 10, 30, 0)},
                        {"rec-track", Utc(2025, 1, 10, 10, 45, 0), Utc(2025, 1, 10, 11, 0, 0)},
                        {"rec-whole", Utc(2025, 1, 10, 12, 0, 0), Utc(2025, 1, 10, 12, 5, 0)}});

    // A device that refuses FindEvents: each recording is one span.
    ScriptedRecorder refusing;
    refusing.recordings = recorder.recordings;
    // History only refines the result, so a fault here leaves the search successful, unlike a
    // fault in FindRecordings.
    refusing.answers["FindEvents"] = {kFault};
    auto other = LogIn(refusing);
    ASSERT_EQ(FindSpans(*other, 0, Utc(2025, 1, 10, 7, 0, 0), Utc(2025, 1, 10, 12, 5, 0), 100, spans),
              SearchOutcome::kFound);
    ExpectSpans(spans, {{"rec-gaps", Utc(2025, 1, 10, 8, 0, 0), Utc(2025, 1, 10, 9, 0, 0)},
                        {"rec-track", Utc(2025, 1, 10, 10, 0, 0), Utc(2025, 1, 10, 11, 0, 0)},
                        {"rec-whole", Utc(2025, 1, 10, 12, 0, 0), Utc(2025, 1, 10, 12, 5, 0)}});
}

TEST(RecordingEvents, TurnsStateChangesIntoStretchesOfData) {
    // Takes minutes so that the table stays readable; DataStretches works in milliseconds.
    const auto event = [](int64_t minute, bool present, bool start = false) {
        RecordingStateEvent e;
        e.recordingToken = "r";
        e.utcMs = minute * 60000;
        e.dataPresent = present;
        e.startState = start;
        return e;
    };
    using Stretches = std::vector<std::pair<int64_t, int64_t>>;
    struct Case {
        const char* what;
        std::vector<RecordingStateEvent> events;
        Stretches expected;
        // Tells two empty results apart: without events nothing is known about the recording,
        // while a start state of off says that it holds no data in the range.
        bool told;
    } const kCases[] = {
        {"nothing told", {}, {}, false},
        {"on from the start state", {event(0, true, true)}, {{10, 100}}, true},
        {"off from the start state", {event(0, false, true)}, {}, true},
        {"a gap", {event(0, true, true), event(30, false), event(50, true)}, {{10, 30}, {50, 100}}, true},
        {"a stop first: on before it", {event(40, false)}, {{10, 40}}, true},
        {"a start first: off before it", {event(40, true)}, {{40, 100}}, true},
        {"repeated states", {event(20, true), event(25, true), event(60, false), event(70, false)}, {{20, 60}}, true},
        {"out of order", {event(60, false), event(20, true)}, {{20, 60}}, true},
        {"changes outside the range", {event(5, true), event(120, false)}, {{10, 100}}, true},
    };
    for (const Case& c : kCases) {
        bool told = false;
        // The range runs from minute 10 to 100. In the gap case the state is on at 0, off at 30
        // and on at 50, which gives 10 to 30 and 50 to 100. An event before the range still sets
        // the state at its start, and one after the range cuts nothing.
        Stretches got = DataStretches(c.events, "r", "", 10 * 60000, 100 * 60000, told);
        for (auto& stretch : got) stretch = {stretch.first / 60000, stretch.second / 60000};
        EXPECT_EQ(told, c.told) << c.what;
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(RecordingSearch, ADeviceWithoutSearchFindsNothing) {
    ScriptedRecorder recorder;
    recorder.offersSearch = false;
    auto login = LogIn(recorder);
    std::vector<RecordingSpan> spans;
    EXPECT_EQ(FindSpans(*login, 0, Utc(2025, 1, 10, 0, 0, 0), Utc(2025, 1, 11, 0, 0, 0), 100, spans),
              SearchOutcome::kNoService);
    NetFindCondition condition{};
    condition.startTime = {2025, 1, 10, 0, 0, 0};
    condition.endTime = {2025, 1, 11, 0, 0, 0};
    NetFileRecord files[4];
    // Starts at -1 so that the check for 0 proves the call wrote it.
    int32_t found = -1;
    // A device without a search service counts as a success with no files, so the result is 1 and
    // not 0.
    EXPECT_EQ(FindFiles(*login, condition, files, 4, &found), 1);
    EXPECT_EQ(found, 0);
    // No request may even mention recordings: the missing service has to be known from the log-in.
    EXPECT_EQ(recorder.Count("Recording"), 0u);
}

TEST(RecordingSearch, ALogOutStopsASearchInProgress) {
    ScriptedRecorder recorder;
    recorder.recordings = {Recording("rec", "src0", "2025-01-10T08:00:00Z", "2025-01-10T08:30:00Z")};
    std::mutex lock;  // guards `asked` and `release` between the server and the test
    std::condition_variable changed;
    bool asked = false;
    bool release = false;
    // Runs on the recorder's side and holds back the results, so that the search is surely waiting
    // for an answer when the log-out comes.
    recorder.beforeResults = [&] {
        std::unique_lock<std::mutex> guard(lock);
        asked = true;
        changed.notify_all();
        // The wait gives up the lock meanwhile, so the test can take it to read asked and later
        // set release. The 20 seconds keep a failed run from hanging.
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return release; });
    };
    auto login = LogIn(recorder, 10000);
    std::vector<RecordingSpan> spans;
    // Written by the search thread and read only after the join, so it needs no lock.
    SearchOutcome outcome = SearchOutcome::kFound;
    std::thread search([&] {
        outcome = FindSpans(*login, 0, Utc(2025, 1, 10, 0, 0, 0), Utc(2025, 1, 11, 0, 0, 0), 100, spans);
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return asked; }));
    }
    const auto start = std::chrono::steady_clock::now();
    login->Stop();
    search.join();
    // The recorder is still holding its answer here, for up to 20 seconds. Ending within 5
    // therefore shows that Stop breaks off the pending request.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(outcome, SearchOutcome::kStopped);
    {
        // Released only after the outcome has been checked, so the search cannot have ended
        // because an answer arrived.
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    changed.notify_all();
    NetFindCondition condition{};
    condition.startTime = {2025, 1, 10, 0, 0, 0};
    condition.endTime = {2025, 1, 11, 0, 0, 0};
    NetFileRecord files[1];
    int32_t found = -1;
    // A log-in that has been stopped is an error, result 0, unlike a device that merely has no
    // search service.
    EXPECT_EQ(FindFiles(*login, condition, files, 1, &found), 0);
    EXPECT_EQ(found, 0);
}

TEST(FileSearch, WritesTheSpansAsFileRecordsInTheDevicesZone) {
    ScriptedRecorder recorder;
    // A POSIX zone rule: UTC+1, and UTC+2 in summer from the last Sunday of March to the last of
    // October. The July dates below are therefore two hours ahead of UTC.
    recorder.timeZone = "CET-1CEST,M3.5.0,M10.5.0/3";
    recorder.mainBitrateKbps = 1024;
    recorder.recordings = {
        Recording("rec 0/1", "src0", "2025-07-10T06:00:00Z", "2025-07-10T06:10:00Z"),
        Recording("rec-0-0", "src0", "2025-07-10T05:00:00Z", "2025-07-10T05:30:00Z"),
        Recording(std::string(100, 'x'), "src0", "2025-07-10T05:40:00Z", "2025-07-10T05:50:00Z"),  // name too long
    };
    auto login = LogIn(recorder);
    NetFindCondition condition{};
    condition.channel = 0;
    condition.startTime = {2025, 7, 10, 7, 15, 0};  // 05:15 UTC in summer time
    condition.endTime = {2025, 7, 10, 9, 0, 0};
    NetFileRecord files[3];
    // Fills the records with a pattern, so that a field left unwritten shows and the record past
    // the last one found can be checked.
    std::memset(files, 0x5A, sizeof files);
    int32_t found = -1;
    ASSERT_EQ(FindFiles(*login, condition, files, 3, &found), 1);
    // The recording whose name does not fit is left out, not cut short; a shortened name could not
    // be turned back into its token.
    ASSERT_EQ(found, 2);
    EXPECT_EQ(files[0].channel, 0);
    // The name carries the start of the span as cut to the range, 05:15, not the recording's own
    // 05:00. It stays in UTC whatever the zone.
    EXPECT_STREQ(files[0].fileName, "rec-0-0_20250710T051500Z");
    EXPECT_EQ(files[0].startTime.hour, 7);
    EXPECT_EQ(files[0].startTime.minute, 15);
    EXPECT_EQ(files[0].endTime.hour, 7);
    EXPECT_EQ(files[0].endTime.minute, 30);
    // Reserved fields must be set to zero by the call, as the pattern was there before.
    EXPECT_EQ(files[0].startTime.reserved12, 0);
    EXPECT_EQ(files[0].reservedTail, 0);
    // 1088 kbit/s is 136000 bytes a second, so 15 minutes are 122400000 bytes, or 119531.25 KB.
    // Adding 1023 before the division rounds this up to 119532.
    EXPECT_EQ(files[0].fileSizeKB, ((1024 + 64) * 1000 / 8 * 15 * 60 + 1023) / 1024);
    EXPECT_STREQ(files[1].fileName, "rec%200%2F1_20250710T060000Z");
    EXPECT_EQ(files[1].startTime.year, 2025);
    EXPECT_EQ(files[1].startTime.month, 7);
    EXPECT_EQ(files[1].startTime.day, 10);
    EXPECT_EQ(files[1].startTime.hour, 8);
    EXPECT_EQ(files[1].endTime.minute, 10);
    EXPECT_EQ(static_cast<unsigned char>(files[2].fileName[0]), 0x5A);  // past `found`: untouched

    // The span a record stands for, also from a record kept from an earlier log-in.
    login.reset();  // the recorder serves one connection at a time
    auto later = LogIn(recorder);
    RecordingSpan span;
    // This log-in has run no search yet, so nothing remembered from one can help to resolve the
    // record.
    ASSERT_TRUE(SpanOfFileRecord(*later, files[1], span));
    EXPECT_EQ(span.recordingToken, "rec 0/1");
    EXPECT_EQ(span.startUtcMs, Utc(2025, 7, 10, 6, 0, 0));
    EXPECT_EQ(span.endUtcMs, Utc(2025, 7, 10, 6, 10, 0));
    EXPECT_EQ(span.channel, 0);
    NetFileRecord foreign{};
    std::strcpy(foreign.fileName, "ch00_0800.rec");
    // The name has no start time after an underscore, so it cannot be one that MakeRecordingName
    // wrote.
    EXPECT_FALSE(SpanOfFileRecord(*later, foreign, span));
    NetFileRecord otherChannel = files[0];
    // A well-formed name is not enough: the same record under another channel must be refused.
    otherChannel.channel = 5;
    EXPECT_FALSE(SpanOfFileRecord(*later, otherChannel, span));
}

TEST(FileSearch, RefusesConditionsTheDeviceCannotAnswer) {
    ScriptedRecorder recorder;
    recorder.recordings = {Recording("rec", "src0", "2025-01-10T08:00:00Z", "2025-01-10T08:30:00Z")};
    auto login = LogIn(recorder);
    struct Case {
        const char* what;
        int32_t channel, recordType;
        NetTime from, to;
        // 0 refuses the condition itself, while 1 accepts it and finds nothing, as for the record
        // type in the last row.
        int32_t result;
    } const kCases[] = {
        {"no such channel", 2, 0, {2025, 1, 10, 0, 0, 0}, {2025, 1, 11, 0, 0, 0}, 0},
        {"a negative channel", -1, 0, {2025, 1, 10, 0, 0, 0}, {2025, 1, 11, 0, 0, 0}, 0},
        {"a day that does not exist", 0, 0, {2025, 2, 30, 0, 0, 0}, {2025, 3, 1, 0, 0, 0}, 0},
        {"the end before the start", 0, 0, {2025, 1, 11, 0, 0, 0}, {2025, 1, 10, 0, 0, 0}, 0},
        {"an empty span", 0, 0, {2025, 1, 10, 0, 0, 0}, {2025, 1, 10, 0, 0, 0}, 0},
        {"a type no device tells", 0, 2, {2025, 1, 10, 0, 0, 0}, {2025, 1, 11, 0, 0, 0}, 1},
    };
    for (const Case& c : kCases) {
        NetFindCondition condition{};
        condition.channel = c.channel;
        condition.recordType = c.recordType;
        condition.startTime = c.from;
        condition.endTime = c.to;
        NetFileRecord files[2];
        int32_t found = -1;
        EXPECT_EQ(FindFiles(*login, condition, files, 2, &found), c.result) << c.what;
        // Starting from -1, this shows that the count is written on a refusal as well.
        EXPECT_EQ(found, 0) << c.what;
    }
    // Each of these conditions is settled on the client's side, before a search is started on the
    // device.
    EXPECT_EQ(recorder.Count(":FindRecordings"), 0u);
}

TEST(RecordingName, EncodesTheTokenAndTheStart) {
    struct Case {
        // A std::string and not a plain pointer, so that a token can hold a nul byte; the length 8
        // given with that row counts it.
        std::string token;
        const char* name;
    } const kCases[] = {
        {"rec-0-1", "rec-0-1_20250110T080000Z"},
        {"Rec.2", "Rec.2_20250110T080000Z"},
        {"a b/c_d%", "a%20b%2Fc%5Fd%25_20250110T080000Z"},
        {"\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9_20250110T080000Z"},
        {std::string("nul\0byte", 8), "nul%00byte_20250110T080000Z"},
    };
    for (const Case& c : kCases) {
        // The extra 999 ms must vanish: a name holds whole seconds, so the start is cut down, not
        // rounded, and parsing gives back exactly 08:00:00. Letters, digits, hyphen and dot stay
        // as they are, while other bytes become % and two upper-case hex digits. The underscore is
        // escaped too, which leaves a plain one only before the time.
        EXPECT_EQ(MakeRecordingName(c.token, Utc(2025, 1, 10, 8, 0, 0) + 999), c.name);
        std::string token;
        int64_t start = 0;
        ASSERT_TRUE(ParseRecordingName(c.name, token, start)) << c.name;
        EXPECT_EQ(token, c.token);
        EXPECT_EQ(start, Utc(2025, 1, 10, 8, 0, 0));
    }
}

TEST(RecordingName, RefusesNamesItDoesNotMake) {
    // A token has exactly one name, so spellings that could be decoded are refused as well: %41
    // stands for a letter that needs no escape, %2f uses lower-case hex, and rec_x has a bare
    // underscore. The others have impossible dates or hours, a letter O among the digits, broken
    // escapes, an empty token or no proper time.
    for (const char* name : {"", "ch00_0800.rec", "_20250110T080000Z", "rec_20250110T080000", "rec-20250110T080000Z",
                             "rec_20251310T080000Z", "rec_20250230T080000Z", "rec_20250110T250000Z",
                             "rec_2025011OT080000Z", "re c_20250110T080000Z", "rec%4_20250110T080000Z",
                             "rec%G0_20250110T080000Z", "rec%41_20250110T080000Z", "rec%2f_20250110T080000Z", "rec_x_20250110T080000Z",
                             "rec%2"}) {
        std::string token;
        int64_t start = 0;
        EXPECT_FALSE(ParseRecordingName(name, token, start)) << name;
    }
}

TEST(RecordingResults, ReadsDateTimesAsDevicesWriteThem) {
    struct Case {
        const char* text;
        // Optional, because 0 is a valid time, the first instant of 1970, and could not also mark
        // a text that was refused.
        std::optional<int64_t> utcMs;
    } const kCases[] = {
        {"2025-01-10T08:00:00Z", Utc(2025, 1, 10, 8, 0, 0)},
        {"2025-01-10T08:00:00", Utc(2025, 1, 10, 8, 0, 0)},
        {"2025-01-10T08:00:00.5Z", Utc(2025, 1, 10, 8, 0, 0) + 500},
        {"2025-01-10T08:00:00.123456Z", Utc(2025, 1, 10, 8, 0, 0) + 123},
        {"2025-01-10T09:30:00+01:30", Utc(2025, 1, 10, 8, 0, 0)},
        {"2025-01-10T03:00:00-05:00", Utc(2025, 1, 10, 8, 0, 0)},
        {"1970-01-01T00:00:00Z", 0},
        {"2025-01-10 08:00:00Z", std::nullopt},
        {"2025-02-29T08:00:00Z", std::nullopt},
        {"2025-01-10T08:00:00.Z", std::nullopt},
        {"2025-01-10T08:00:00ZZ", std::nullopt},
        {"2025-01-10T08:00:00+1:00", std::nullopt},
        {"2025-01-10T08:00", std::nullopt},
        {"", std::nullopt},
    };
    // An offset is subtracted, so 09:30+01:30 and 03:00-05:00 both become 08:00 UTC, and a time
    // without a zone is read as UTC. Fraction digits past the third are cut off: .123456 gives 123
    // ms.
    for (const Case& c : kCases) EXPECT_EQ(ParseXsDateTime(c.text), c.utcMs) << c.text;
}

TEST(RecordingResults, TakesTheSpanFromTheTracksElseTheRecording) {
    // The prefix t is bound to an arbitrary namespace, so the elements have to be recognised by
    // their local names.
    const auto read = [](const std::string& xml) {
        const auto document = ParseXml("<RecordingInformation xmlns:t=\"urn:x\">" + xml + "</RecordingInformation>");
        FoundRecording recording;
        // EXPECT and not ASSERT, as ASSERT cannot be used in a lambda that returns a value.
        EXPECT_TRUE(document && ReadRecordingInformation(*document, recording));
        return recording;
    };
    const FoundRecording tracks = read(
        "<t:RecordingToken>r</t:RecordingToken><t:EarliestRecording>2025-01-10T07:00:00Z</t:EarliestRecording>"
        "<t:Track><t:TrackType>Audio</t:TrackType><t:DataFrom>2025-01-10T07:30:00Z</t:DataFrom>"
        "<t:DataTo>2025-01-10T09:00:00Z</t:DataTo></t:Track>"
        "<t:Track><t:TrackType>Video</t:TrackType><t:DataFrom>2025-01-10T08:00:00Z</t:DataFrom>"
        "<t:DataTo>2025-01-10T08:30:00Z</t:DataTo></t:Track>");
    // The audio track comes first and runs longer, from 07:30 to 09:00, and the recording itself
    // claims 07:00; neither may widen the span.
    EXPECT_EQ(tracks.fromUtcMs, Utc(2025, 1, 10, 8, 0, 0));  // the video track rules
    EXPECT_EQ(tracks.toUtcMs, Utc(2025, 1, 10, 8, 30, 0));
    const FoundRecording bare = read("<t:RecordingToken>r</t:RecordingToken><t:EarliestRecording>2025-01-10T07:00:00Z"
                                     "</t:EarliestRecording><t:LatestRecording>2025-01-10T07:10:00Z</t:LatestRecording>");
    EXPECT_TRUE(bare.hasFrom && bare.hasTo);
    // With no track to go by, the recording's own 07:00 to 07:10 is used, ten minutes or 600000
    // ms.
    EXPECT_EQ(bare.toUtcMs - bare.fromUtcMs, 600000);
    const FoundRecording open = read("<t:RecordingToken>r</t:RecordingToken><t:Track><t:TrackType>Video</t:TrackType>"
                                     "<t:DataFrom>2025-01-10T08:00:00Z</t:DataFrom></t:Track>");
    EXPECT_TRUE(open.hasFrom);
    EXPECT_FALSE(open.hasTo);  // still recording
    const auto document = ParseXml("<RecordingInformation><Track/></RecordingInformation>");
    FoundRecording none;
    EXPECT_FALSE(ReadRecordingInformation(*document, none));  // no token
}
