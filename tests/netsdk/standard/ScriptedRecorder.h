// A scripted recorder for the record search's tests: an ONVIF device on
// 127.0.0.1 that answers the log-in and the search service's requests from
// its script, one connection at a time, and keeps every request.
#pragma once

#include "DeviceZone.h"
#include "LoginSession.h"
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standardtest {

using standard::CivilToSeconds;
using standard::ConnectSettings;
using standard::Credentials;
using standard::LoginSession;

// Plays the device side of a log-in and a recording search, with answers built as plain text. The
// free functions build the XML and HTTP pieces, and a test puts them into the recorder's public
// fields. For each request Serve finds the operation, keeps the text and sends either a queued
// answer or the one Scripted builds. The server's thread reads the script fields, so a test should
// set them before it sends the request, or from beforeResults, which runs on that thread. LogIn
// connects a real session to the recorder, and Utc gives times in milliseconds.
inline int64_t Utc(int y, int mo, int d, int h, int mi, int s) { return CivilToSeconds({y, mo, d, h, mi, s}) * 1000; }

// Declares the prefixes e, t and q for all bodies. Elements written without a prefix, such as
// GetServicesResponse, therefore belong to no namespace.
inline std::string Envelope(const std::string& body) {
    return "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:t=\"http://www.onvif.org/ver10/schema\" xmlns:q=\"http://www.onvif.org/ver10/search/wsdl\">"
           "<e:Body>" + body + "</e:Body></e:Envelope>";
}

// The length is counted from the body, so the client can find the end of the answer and keep the
// connection open for its next request.
inline std::string Http(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/soap+xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A complete HTTP answer, so it can be queued in answers as it stands; the script also sends it
// for a recording whose bitrate it doesn't know.
inline const std::string kFault = Http(500, Envelope("<e:Fault><e:Code><e:Value>e:Receiver</e:Value></e:Code>"
                                              "<e:Reason><e:Text>broken</e:Text></e:Reason></e:Fault>"));

// One RecordingInformation: a video track (and an audio one) holding [from, to].
inline std::string Recording(const std::string& token, const std::string& source, const std::string& from,
                      const std::string& to, const std::string& extra = "") {
    // Both tracks get the recording's own span. The texts go in unescaped, so they must be valid
    // XML already; extra is placed between the last track and the status, and can hold further
    // tracks.
    return "<q:RecordingInformation><t:RecordingToken>" + token + "</t:RecordingToken><t:Source><t:SourceId>" +
           source + "</t:SourceId></t:Source><t:EarliestRecording>" + from + "</t:EarliestRecording>" +
           "<t:LatestRecording>" + to + "</t:LatestRecording><t:Content>c</t:Content>" +
           "<t:Track><t:TrackToken>VIDEO001</t:TrackToken><t:TrackType>Video</t:TrackType><t:DataFrom>" + from +
           "</t:DataFrom><t:DataTo>" + to + "</t:DataTo></t:Track>" +
           "<t:Track><t:TrackToken>AUDIO001</t:TrackToken><t:TrackType>Audio</t:TrackType><t:DataFrom>" + from +
           "</t:DataFrom><t:DataTo>" + to + "</t:DataTo></t:Track>" + extra +
           "<t:RecordingStatus>Stopped</t:RecordingStatus></q:RecordingInformation>";
}

// Answers the log-in and the search requests from its script; every
// request is kept.
class ScriptedRecorder {
public:
    std::string timeZone;               // TimeZone/TZ of the clock, none when empty
    // When false, GetServices leaves the search service out of its list, as a device without
    // recording search does.
    bool offersSearch = true;
    std::vector<std::string> recordings;  // RecordingInformation elements, in the order the device finds them
    std::vector<std::string> history;     // FindEvents' Result elements
    // Must be above 0, or the result pages would stay empty and the search would never be reported
    // as completed.
    size_t pageSize = 100;
    int mainBitrateKbps = 0;            // the profiles' BitrateLimit, none when 0
    std::map<std::string, std::string> informationKbps;  // GetRecordingInformation's Bitrate per token
    // Answers of an operation in place of the script's (the last is repeated).
    std::map<std::string, std::vector<std::string>> answers;
    // Called, without the lock, before GetRecordingSearchResults is answered.
    std::function<void()> beforeResults;

    // The server is the last member to be built, so everything Serve touches exists before the
    // first connection is taken.
    ScriptedRecorder() : m_server([this](standard::NativeSocket s, int) { Serve(s); }) {}
    uint16_t port() const { return m_server.port(); }

    // Requests that hold `text` (and `also`).
    size_t Count(const std::string& text, const std::string& also = "") {
        std::lock_guard<std::mutex> guard(m_lock);
        size_t n = 0;
        for (const auto& request : m_requests)
            n += request.find(text) != std::string::npos && request.find(also) != std::string::npos ? 1 : 0;
        return n;
    }
    // Searches from the newest back and returns a copy, so the result stays valid while more
    // requests arrive. It is empty when nothing matches.
    std::string Last(const std::string& operation) {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it)
            if (it->find(operation) != std::string::npos) return *it;
        return "";
    }

private:
    static std::string OperationOf(const std::string& request) {
        for (const char* op : {"GetSystemDateAndTime", "GetServices", "GetDeviceInformation", "GetVideoSources",
                               "GetProfiles", "GetRelayOutputs", "FindRecordings", "GetRecordingSearchResults",
                               "GetRecordingInformation", "FindEvents", "GetEventSearchResults", "EndSearch"})
            if (request.find(std::string(":") + op) != std::string::npos) return op;
        return "";
    }

    // Runs with m_lock held by Serve, so it must not call Count or Last, which would lock the same
    // mutex again.
    std::string Scripted(const std::string& op) {
        if (op == "GetSystemDateAndTime") {
            // The answer carries the zone at most and no time of day, so the client gets no clock
            // reading from it.
            const std::string zone = timeZone.empty() ? "" : "<t:TimeZone><t:TZ>" + timeZone + "</t:TZ></t:TimeZone>";
            return Http(200, Envelope("<GetSystemDateAndTimeResponse><SystemDateAndTime>" + zone +
                                      "</SystemDateAndTime></GetSystemDateAndTimeResponse>"));
        }
        if (op == "GetServices") {
            std::string services = "<Service><Namespace>http://www.onvif.org/ver10/media/wsdl</Namespace>"
                                   "<XAddr>http://127.0.0.1/onvif/media_service</XAddr></Service>";
            if (offersSearch)
                services += "<Service><Namespace>http://www.onvif.org/ver10/search/wsdl</Namespace>"
                            "<XAddr>http://10.1.1.1/onvif/search_service</XAddr></Service>";
            return Http(200, Envelope("<GetServicesResponse>" + services + "</GetServicesResponse>"));
        }
        if (op == "GetVideoSources")
            return Http(200, Envelope("<GetVideoSourcesResponse><VideoSources token=\"src0\"/><VideoSources "
                                      "token=\"src1\"/></GetVideoSourcesResponse>"));
        if (op == "GetProfiles") {
            std::string profiles;
            // One profile for each of the two video sources, tied to it by the source token;
            // main-src0 belongs to src0.
            for (const char* source : {"src0", "src1"}) {
                const std::string rate = mainBitrateKbps == 0 ? "" : "<t:VideoEncoderConfiguration><t:RateControl><t:BitrateLimit>" +
                                                                      std::to_string(mainBitrateKbps) +
                                                                      "</t:BitrateLimit></t:RateControl></t:VideoEncoderConfiguration>";
                profiles += std::string("<Profiles token=\"main-") + source + "\"><t:VideoSourceConfiguration><t:SourceToken>" +
                            source + "</t:SourceToken></t:VideoSourceConfiguration>" + rate + "</Profiles>";
            }
            return Http(200, Envelope("<GetProfilesResponse>" + profiles + "</GetProfilesResponse>"));
        }
        if (op == "FindRecordings")
            return Http(200, Envelope("<q:FindRecordingsResponse><q:SearchToken>search-7</q:SearchToken>"
                                      "</q:FindRecordingsResponse>"));
        if (op == "GetRecordingSearchResults") {
            std::string list;
            // Hands out the next page and remembers where it stopped. With 5 recordings and a page
            // size of 2 the pages hold 2, 2 and 1, and only the third says Completed; an empty
            // list is completed at once. The position is kept for the recorder's lifetime, and
            // FindRecordings doesn't set it back.
            const size_t end = std::min(recordings.size(), m_served + pageSize);
            for (; m_served < end; ++m_served) list += recordings[m_served];
            const char* state = m_served < recordings.size() ? "Searching" : "Completed";
            return Http(200, Envelope("<q:GetRecordingSearchResultsResponse><q:ResultList><t:SearchState>" +
                                      std::string(state) + "</t:SearchState>" + list +
                                      "</q:ResultList></q:GetRecordingSearchResultsResponse>"));
        }
        if (op == "GetRecordingInformation") {
            for (const auto& entry : informationKbps)
                if (m_lastRequest.find(">" + entry.first + "<") != std::string::npos)
                    return Http(200, Envelope("<q:GetRecordingInformationResponse><q:RecordingInformation><t:RecordingToken>" +
                                              entry.first + "</t:RecordingToken><t:Extension><t:Bitrate>" + entry.second +
                                              "</t:Bitrate></t:Extension></q:RecordingInformation></q:GetRecordingInformationResponse>"));
            return kFault;
        }
        if (op == "FindEvents")
            return Http(200, Envelope("<q:FindEventsResponse><q:SearchToken>events-8</q:SearchToken></q:FindEventsResponse>"));
        if (op == "GetEventSearchResults") {
            // Events aren't paged: each request gets the full history and the state Completed.
            std::string list;
            for (const auto& result : history) list += result;
            return Http(200, Envelope("<q:GetEventSearchResultsResponse><q:ResultList><t:SearchState>Completed"
                                      "</t:SearchState>" + list + "</q:ResultList></q:GetEventSearchResultsResponse>"));
        }
        if (op == "EndSearch") return Http(200, Envelope("<q:EndSearchResponse/>"));
        // Operations without a script of their own, such as GetDeviceInformation, get an empty but
        // well-formed response.
        return Http(200, Envelope("<" + op + "Response/>"));
    }

    // Stays on one connection until the client closes it or a send fails, then returns so the
    // server can take the next.
    void Serve(standard::NativeSocket s) {
        for (;;) {
            const std::string request = LoopbackServer::ReadRequest(s);
            if (request.empty()) return;
            const std::string op = OperationOf(request);
            // Called before the lock is taken, so the callback can change recordings and have the
            // change show in this very page.
            if (op == "GetRecordingSearchResults" && beforeResults) beforeResults();
            std::string answer;
            {
                // The request is kept and its answer chosen in one locked step, before anything is
                // sent. A client that has its answer can thus rely on Count including the request.
                std::lock_guard<std::mutex> guard(m_lock);
                m_requests.push_back(request);
                // Must be set before Scripted runs, which looks for the recording token in it.
                m_lastRequest = request;
                auto scripted = answers.find(op);
                if (scripted != answers.end() && !scripted->second.empty()) {
                    answer = scripted->second.front();
                    // The last entry is never removed, which is what makes it repeat.
                    if (scripted->second.size() > 1) scripted->second.erase(scripted->second.begin());
                } else {
                    answer = Scripted(op);
                }
            }
            // Sent outside the lock, so a slow client doesn't hold up Count and Last.
            if (!LoopbackServer::SendText(s, answer)) return;
        }
    }

    std::mutex m_lock;  // the server's thread writes the requests, the test reads them
    std::vector<std::string> m_requests;
    std::string m_lastRequest;
    size_t m_served = 0;
    LoopbackServer m_server;  // last: its thread stops before the script goes
};

// The checks are EXPECTs, so a failed log-in marks the test as failed but still returns the
// session. The 2 channels go with the two video sources in the script; change both together.
inline std::shared_ptr<LoginSession> LogIn(ScriptedRecorder& recorder, int32_t waitMs = 2000) {
    auto login = std::make_shared<LoginSession>(1, "127.0.0.1", recorder.port(), Credentials{"admin", "pw"},
                                                ConnectSettings{waitMs, 1});
    NetDeviceInfo info{};
    EXPECT_EQ(login->LogIn(info), 0);
    EXPECT_EQ(info.channelCount, 2);
    return login;
}


// One recording-history event of a FindEvents result.
inline std::string History(const std::string& recording, const std::string& track, const std::string& time, bool present,
                    bool startState = false) {
    // Without a track the event concerns the whole recording and carries IsRecording; with one it
    // concerns that track and carries IsDataPresent.
    const std::string topic = track.empty() ? "tns1:RecordingHistory/Recording/State" : "tns1:RecordingHistory/Track/State";
    return "<q:Result><t:RecordingToken>" + recording + "</t:RecordingToken><t:TrackToken>" + track +
           "</t:TrackToken><t:Time>" + time + "</t:Time><t:Event><wsnt:NotificationMessage "
           "xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\"><wsnt:Topic Dialect=\"x\">" + topic +
           "</wsnt:Topic><wsnt:Message><t:Message UtcTime=\"" + time + "\"><t:Source/><t:Data><t:SimpleItem "
           "Name=\"Other\" Value=\"x\"/><t:SimpleItem Name=\"" + (track.empty() ? "IsRecording" : "IsDataPresent") +
           "\" Value=\"" + (present ? "true" : "false") +
           "\"/></t:Data></t:Message></wsnt:Message></wsnt:NotificationMessage></t:Event><t:StartStateEvent>" +
           (startState ? "true" : "false") + "</t:StartStateEvent></q:Result>";
}


}  // namespace standardtest
