"""The recorder's services of the responder: search (recordings and their
recording-history events, in result lists fetched page by page, searches
that end by EndSearch or when not used for their keep-alive time), recording
(GetRecordings) and replay (GetReplayUri), all answered from the recordings
of the device file."""

import itertools
import threading
import time

import rigcommon
import rigtime
from eventanswers import matches, notification
from soapxml import E, SoapFault, invalid_arg, leaf, text_of, child, local

DEFAULT_KEEP_ALIVE = 60  # seconds a search lives unused when the client names no keep-alive time
VIDEO_TRACK, AUDIO_TRACK = "VIDEO001", "AUDIO001"


def no_token(kind, token):
    return invalid_arg("ter:InvalidToken" if kind == "search" else "ter:NoRecording",
                       "no %s %r" % (kind, token))


def tracks(recording):
    """(token, type, description) of a recording's tracks."""
    found = [(VIDEO_TRACK, "Video", "H.264 704x576, 25 fps")]
    if recording.audio:
        found.append((AUDIO_TRACK, "Audio", "G.711 A-law, 8 kHz mono"))
    return found


def children_named(element, name):
    return [c for c in (element if element is not None else []) if local(c.tag) == name]


class Search:
    def __init__(self, token, kind, results, keep_alive, end_point):
        self.token = token
        self.kind = kind  # "recordings" or "events"
        self.results = results  # answer elements, in the order they are handed out
        self.given = 0
        self.keep_alive = keep_alive
        self.used = time.monotonic()
        self.end_point = end_point  # UTC seconds, the Endpoint of EndSearch

    def as_dict(self):
        return {"token": self.token, "kind": self.kind, "results": len(self.results), "given": self.given}


class RecorderServices:
    def __init__(self, device, quirks, xaddr, rtsp_port):
        self.device = device
        self.quirks = quirks
        self.xaddr = xaddr
        self.rtsp_port = rtsp_port  # callable: the camera's port
        self.lock = threading.Lock()  # guards the open searches against concurrent requests
        self.searches = {}
        self.numbers = itertools.count(1)
        self.operations = {
            ("tse", "FindRecordings"): self.find_recordings,
            ("tse", "GetRecordingSearchResults"): self.get_recording_search_results,
            ("tse", "FindEvents"): self.find_events,
            ("tse", "GetEventSearchResults"): self.get_event_search_results,
            ("tse", "EndSearch"): self.end_search,
            ("tse", "GetRecordingInformation"): self.get_recording_information,
            ("tse", "GetRecordingSummary"): self.get_recording_summary,
            ("tse", "GetServiceCapabilities"): self.capabilities("tse", MetadataSearch="false",
                                                                 GeneralStartEvents="false"),
            ("trc", "GetRecordings"): self.get_recordings,
            ("trc", "GetServiceCapabilities"): self.capabilities("trc", DynamicRecordings="false",
                                                                 DynamicTracks="false"),
            ("trp", "GetReplayUri"): self.get_replay_uri,
            ("trp", "GetServiceCapabilities"): self.capabilities("trp", ReversePlayback="false",
                                                                 SessionTimeoutRange="1 60", RTP_RTSP_TCP="true"),
        }

    def offered(self):
        """The recorder's services are there for a device with recordings,
        unless the no_search switch is on."""
        return bool(self.device.recordings) and not self.quirks.no_search

    @staticmethod
    def capabilities(prefix, **attrs):
        return lambda request: E("%s:GetServiceCapabilitiesResponse" % prefix,
                                 E("%s:Capabilities" % prefix, attrs=attrs))

    def _recording(self, token):
        recording = self.device.recording(token)
        if recording is None:
            raise no_token("recording", token)
        return recording

    def _source(self, recording):
        channel = self.device.channels[recording.channel]
        return E("tt:Source", leaf("tt:SourceId", "vs%d" % recording.channel), leaf("tt:Name", channel.name),
                 leaf("tt:Location", ""), leaf("tt:Description", "video source of channel %d" % recording.channel),
                 leaf("tt:Address", self.xaddr("/onvif/device_service")))

    def _information(self, recording, element="tt:RecordingInformation"):
        info = E(element, leaf("tt:RecordingToken", recording.token), self._source(recording),
                 leaf("tt:EarliestRecording", rigtime.utc_text(recording.start)),
                 leaf("tt:LatestRecording", rigtime.utc_text(recording.end)),
                 leaf("tt:Content", "Recording of %s" % self.device.channels[recording.channel].name))
        for token, kind, description in tracks(recording):
            info.add(E("tt:Track", leaf("tt:TrackToken", token), leaf("tt:TrackType", kind),
                       leaf("tt:Description", description), leaf("tt:DataFrom", rigtime.utc_text(recording.start)),
                       leaf("tt:DataTo", rigtime.utc_text(recording.end))))
        return info.add(leaf("tt:RecordingStatus", "Stopped"))

    def _scope(self, request):
        """The recordings a search's Scope names (every one without)."""
        scope = child(request, "Scope")
        sources = {text_of(s, "Token") for s in children_named(scope, "IncludedSources")}
        tokens = {(r.text or "").strip() for r in children_named(scope, "IncludedRecordings")}
        return [r for r in self.device.recordings
                if (not sources or "vs%d" % r.channel in sources) and (not tokens or r.token in tokens)]

    @staticmethod
    def _max_matches(request):
        text = text_of(request, "MaxMatches")
        if text is None:
            return None
        if not text.isdigit():
            raise SoapFault("env:Sender", ["ter:InvalidArgVal"], "MaxMatches %r is not a number" % text)
        return int(text)

    def _open(self, request, kind, results, end_point):
        keep_alive = rigtime.parse_duration(text_of(request, "KeepAliveTime") or "") or DEFAULT_KEEP_ALIVE
        limit = self._max_matches(request)
        with self.lock:
            self._expire()
            token = "search-%d" % next(self.numbers)
            self.searches[token] = Search(token, kind, results[:limit] if limit is not None else results,
                                          keep_alive, end_point)
        return leaf("tse:SearchToken", token)

    def _expire(self):
        """Forgets the searches unused for their keep-alive time (lock held)."""
        now = time.monotonic()
        for token in [t for t, s in self.searches.items() if now - s.used > s.keep_alive]:
            del self.searches[token]

    def _search(self, token, kind=None):
        with self.lock:
            self._expire()
            search = self.searches.get(token)
            if search is None or (kind is not None and search.kind != kind):
                raise no_token("search", token)
            search.used = time.monotonic()
            return search

    def _page(self, request, kind, answer):
        """The next results of a search: at most MaxResults, at most
        search_page with that switch; SearchState Completed with the last."""
        search = self._search(text_of(request, "SearchToken"), kind)
        text = text_of(request, "MaxResults")
        size = int(text) if text and text.isdigit() and int(text) > 0 else len(search.results)
        if self.quirks.search_page > 0:
            size = min(size, self.quirks.search_page)
        with self.lock:
            page = search.results[search.given:search.given + size]
            search.given += len(page)
            done = search.given >= len(search.results)
        return E(answer, E("tse:ResultList", leaf("tt:SearchState", "Completed" if done else "Searching"), *page))

    def state(self, _query=None):
        with self.lock:
            self._expire()
            return [s.as_dict() for s in self.searches.values()]

    # -- search --------------------------------------------------------------

    def find_recordings(self, request):
        results = [self._information(r) for r in self._scope(request)]
        return E("tse:FindRecordingsResponse", self._open(request, "recordings", results, time.time()))

    def get_recording_search_results(self, request):
        return self._page(request, "recordings", "tse:GetRecordingSearchResultsResponse")

    def find_events(self, request):
        start = rigtime.parse_datetime(text_of(request, "StartPoint"))
        if start is None:
            raise SoapFault("env:Sender", ["ter:InvalidArgVal"], "FindEvents needs a StartPoint (xs:dateTime)")
        end_text = text_of(request, "EndPoint")
        end = rigtime.parse_datetime(end_text) if end_text else None
        if end_text and end is None:
            raise SoapFault("env:Sender", ["ter:InvalidArgVal"], "EndPoint %r is not an xs:dateTime" % end_text)
        expressions = [e.strip() for e in (text_of(request, "SearchFilter", "TopicExpression") or "").split("|")
                       if e.strip()]
        backwards = end is not None and end < start
        low, high = (end, start) if backwards else (start, end)
        events = []
        for recording in self._scope(request):
            for at, present in ((recording.start, True), (recording.end, False)):
                if at >= low and (high is None or at <= high):
                    events += self._history(recording, at, present, False)
            if (text_of(request, "IncludeStartState") or "").lower() in ("true", "1") and \
                    recording.start < start < recording.end:
                events += self._history(recording, start, True, True)
        events = [e for e in events if matches(expressions, e[1])]
        events.sort(key=lambda e: (e[0], not e[2]), reverse=backwards)  # start states first
        results = [e[3] for e in events]
        return E("tse:FindEventsResponse", self._open(request, "events", results,
                                                      end if end is not None else time.time()))

    def _history(self, recording, at, present, start_state):
        """(time, topic, start state, tt:Result) of the recording's state and
        each track's data at an instant."""
        found = [(at, "tns1:RecordingHistory/Recording/State", start_state,
                  self._result(recording, VIDEO_TRACK, at, "tns1:RecordingHistory/Recording/State",
                               [("RecordingToken", recording.token)], [("IsRecording", present)], start_state))]
        for token, _, _ in tracks(recording):
            found.append((at, "tns1:RecordingHistory/Track/State", start_state,
                          self._result(recording, token, at, "tns1:RecordingHistory/Track/State",
                                       [("RecordingToken", recording.token), ("Track", token)],
                                       [("IsDataPresent", present)], start_state)))
        return found

    @staticmethod
    def _result(recording, track, at, topic, source, data, start_state):
        data = [(n, "true" if v else "false") for n, v in data]
        return E("tt:Result", leaf("tt:RecordingToken", recording.token), leaf("tt:TrackToken", track),
                 leaf("tt:Time", rigtime.utc_text(at)), notification("tt:Event", topic, source, data, at),
                 leaf("tt:StartStateEvent", start_state))

    def get_event_search_results(self, request):
        return self._page(request, "events", "tse:GetEventSearchResultsResponse")

    def end_search(self, request):
        search = self._search(text_of(request, "SearchToken"))
        with self.lock:
            self.searches.pop(search.token, None)
        return E("tse:EndSearchResponse", leaf("tse:Endpoint", rigtime.utc_text(search.end_point)))

    def get_recording_information(self, request):
        recording = self._recording(text_of(request, "RecordingToken"))
        return E("tse:GetRecordingInformationResponse", self._information(recording, "tse:RecordingInformation"))

    def get_recording_summary(self, request):
        recordings = self.device.recordings
        return E("tse:GetRecordingSummaryResponse", E(
            "tse:Summary", leaf("tt:DataFrom", rigtime.utc_text(min(r.start for r in recordings))),
            leaf("tt:DataUntil", rigtime.utc_text(max(r.end for r in recordings))),
            leaf("tt:NumberRecordings", len(recordings))))

    # -- recording and replay -----------------------------------------------

    def get_recordings(self, request):
        answer = E("trc:GetRecordingsResponse")
        for recording in self.device.recordings:
            answer.add(E("trc:RecordingItem", leaf("tt:RecordingToken", recording.token),
                         E("tt:Configuration", self._source(recording),
                           leaf("tt:Content", "Recording of %s" % self.device.channels[recording.channel].name),
                           leaf("tt:MaximumRetentionTime", "PT0S")),
                         E("tt:Tracks", *[E("tt:Track", leaf("tt:TrackToken", token),
                                            E("tt:Configuration", leaf("tt:TrackType", kind),
                                              leaf("tt:Description", description)))
                                          for token, kind, description in tracks(recording)])))
        return answer

    def get_replay_uri(self, request):
        recording = self._recording(text_of(request, "RecordingToken"))
        protocol = text_of(request, "StreamSetup", "Transport", "Protocol")
        if protocol not in (None, "RTSP", "TCP", "UDP"):
            raise invalid_arg("ter:InvalidStreamSetup", "transport %s is not offered" % protocol)
        uri = "rtsp://127.0.0.1:%d%s" % (self.rtsp_port(), rigcommon.replay_path(recording.token))
        return E("trp:GetReplayUriResponse", leaf("trp:Uri", uri))
