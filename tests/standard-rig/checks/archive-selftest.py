#!/usr/bin/python3
"""Self-test of the rig's recorder: the search, recording, replay and event
services of the responder answer from the recordings and messages of
devices.json's recorder (device 1) as README.md says, with the switches of a
subscription that must be renewed, events out of order, a search that pages
its results and a device without search; and the camera's replay mounts
play a recording's span. It starts a rig of its own (device 1) and stops it
at the end, also when a test fails or the run is terminated.
  archive-selftest.py [--state STATE_DIR] [unittest options]"""

import datetime
import os
import signal
import socket
import sys
import threading
import time
import unittest
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import selftest  # noqa: E402
from selftest import BOUND, RIG, TT, control, soap, subcodes, username_token, wait_for  # noqa: E402

TDS = "http://www.onvif.org/ver10/device/wsdl"
TSE = "http://www.onvif.org/ver10/search/wsdl"
TRC = "http://www.onvif.org/ver10/recording/wsdl"
TRP = "http://www.onvif.org/ver10/replay/wsdl"
TEV = "http://www.onvif.org/ver10/events/wsdl"
WSNT = "http://docs.oasis-open.org/wsn/b-2"
WSA = "http://www.w3.org/2005/08/addressing"

# devices.json's recorder: (token, channel, UTC start, UTC end, audio); its
# local times are CET (UTC+1 in March).
RECORDINGS = [
    ("rec-0-0", 0, "2026-03-02T09:00:00Z", "2026-03-02T09:00:04Z", False),
    ("rec-1-0", 1, "2026-03-02T09:00:02Z", "2026-03-02T09:00:07Z", True),
    ("rec-0-1", 0, "2026-03-02T09:00:04Z", "2026-03-02T09:00:08Z", True),
    ("Gap/after 12 s", 0, "2026-03-02T09:00:20Z", "2026-03-02T09:00:26Z", False),
]


def setUpModule():
    RIG["options"] = ["--device-index", "1"]
    selftest.setUpModule()


tearDownModule = selftest.tearDownModule


def call(path, body, expect=200):
    status, _, envelope = soap(body, username_token(), path=path)
    if expect is not None and status != expect:
        raise AssertionError("%s answered %d: %s" % (body[:60], status, ET.tostring(envelope)[:400]))
    return envelope


def q(namespace, *names):
    return "/".join("{%s}%s" % (namespace, n) for n in names)


def texts(envelope, namespace, name):
    return [e.text for e in envelope.iter("{%s}%s" % (namespace, name))]


def search(path_body_results, token_name="SearchToken"):
    """Opens a search and fetches every page: [(state, [result elements])]."""
    find, get, result_name = path_body_results
    token = call("/onvif/search_service", find).find(".//{%s}%s" % (TSE, token_name)).text
    pages = []
    for _ in range(50):
        envelope = call("/onvif/search_service", get % token)
        results = envelope.find(".//{%s}ResultList" % TSE)
        pages.append((results.find("{%s}SearchState" % TT).text, results.findall("{%s}%s" % (TT, result_name))))
        if pages[-1][0] == "Completed":
            break
    return token, pages


def find_recordings(scope="", max_results=""):
    return ('<FindRecordings xmlns="%s"><Scope xmlns:tt="%s">%s</Scope><KeepAliveTime>PT10S</KeepAliveTime>'
            '</FindRecordings>' % (TSE, TT, scope),
            '<GetRecordingSearchResults xmlns="%s"><SearchToken>%%s</SearchToken>%s</GetRecordingSearchResults>'
            % (TSE, max_results), "RecordingInformation")


def find_events(start, end=None, scope="", start_state=False):
    return ('<FindEvents xmlns="%s"><StartPoint>%s</StartPoint>%s<Scope xmlns:tt="%s">%s</Scope><SearchFilter/>'
            '<IncludeStartState>%s</IncludeStartState><KeepAliveTime>PT10S</KeepAliveTime></FindEvents>'
            % (TSE, start, "<EndPoint>%s</EndPoint>" % end if end else "", TT, scope,
               "true" if start_state else "false"),
            '<GetEventSearchResults xmlns="%s"><SearchToken>%%s</SearchToken></GetEventSearchResults>' % TSE,
            "Result")


class Services(unittest.TestCase):
    def setUp(self):
        control("onvif", "set?no_search=0&search_page=0", "POST")

    tearDown = setUp

    def offered(self):
        envelope = soap('<GetServices xmlns="%s"><IncludeCapability>false</IncludeCapability></GetServices>' % TDS)[2]
        return {n: a for n, a in zip(texts(envelope, TDS, "Namespace"), texts(envelope, TDS, "XAddr"))}

    def test_a_recorder_offers_search_recording_replay_and_events(self):
        offered = self.offered()
        base = "http://127.0.0.1:%s/onvif/" % RIG["RIG_ONVIF_PORT"]
        for namespace, path in ((TSE, "search_service"), (TRC, "recording_service"), (TRP, "replay_service"),
                                (TEV, "event_service")):
            self.assertEqual(offered.get(namespace), base + path)
        capabilities = soap('<GetCapabilities xmlns="%s"><Category>All</Category></GetCapabilities>' % TDS)[2]
        self.assertEqual(capabilities.find(".//" + q(TT, "Extension", "Search", "XAddr")).text, base + "search_service")
        self.assertEqual(capabilities.find(".//" + q(TT, "Events", "XAddr")).text, base + "event_service")

    def test_no_search_takes_the_recorder_s_services_away(self):
        control("onvif", "set?no_search=1", "POST")
        offered = self.offered()
        self.assertNotIn(TSE, offered)
        self.assertNotIn(TRP, offered)
        self.assertIn(TEV, offered)  # events stay
        capabilities = soap('<GetCapabilities xmlns="%s"/>' % TDS)[2]
        self.assertIsNone(capabilities.find(".//" + q(TT, "Search")))
        status, _, envelope = soap(find_recordings()[0], username_token(), path="/onvif/search_service")
        self.assertEqual((status, subcodes(envelope)[-1]), (500, "ActionNotSupported"))

    def test_the_device_clock_carries_the_device_s_zone(self):
        envelope = soap('<GetSystemDateAndTime xmlns="%s"/>' % TDS)[2]
        self.assertEqual(envelope.find(".//" + q(TT, "TimeZone", "TZ")).text, "CET-1CEST,M3.5.0,M10.5.0/3")
        hour = lambda name: int(envelope.find(".//" + q(TT, name, "Time", "Hour")).text)  # noqa: E731
        utc_now = datetime.datetime.now(datetime.timezone.utc)
        summer = 3 <= utc_now.month <= 10  # an hour off near the changes is fine for this check
        self.assertIn((hour("LocalDateTime") - hour("UTCDateTime")) % 24, (1, 2) if summer else (1,))

    def test_encoder_bit_rate_is_the_fixture_s(self):
        envelope = call("/onvif/media_service", '<GetProfiles xmlns="http://www.onvif.org/ver10/media/wsdl"/>')
        size = os.path.getsize(os.path.join(selftest.RIG_DIR, "..", "fixtures", "h264_704x576_25fps.h264"))
        expected = -(-size * 8 // 5000)  # 125 pictures: 5 s
        self.assertEqual(set(texts(envelope, TT, "BitrateLimit")), {str(expected)})


class RecordingSearch(unittest.TestCase):
    def setUp(self):
        control("onvif", "set?no_search=0&search_page=0", "POST")

    tearDown = setUp

    def test_find_recordings_lists_every_recording_with_its_tracks(self):
        token, pages = search(find_recordings())
        self.assertEqual([state for state, _ in pages], ["Completed"])
        found = pages[0][1]
        self.assertEqual([f.find("{%s}RecordingToken" % TT).text for f in found], [r[0] for r in RECORDINGS])
        for info, (name, channel, start, end, audio) in zip(found, RECORDINGS):
            with self.subTest(recording=name):
                self.assertEqual(info.find(q(TT, "Source", "SourceId")).text, "vs%d" % channel)
                tracks = info.findall("{%s}Track" % TT)
                self.assertEqual([t.find("{%s}TrackType" % TT).text for t in tracks],
                                 ["Video", "Audio"] if audio else ["Video"])
                for track in tracks:
                    self.assertEqual((track.find("{%s}DataFrom" % TT).text, track.find("{%s}DataTo" % TT).text),
                                     (start, end))
        call("/onvif/search_service", '<EndSearch xmlns="%s"><SearchToken>%s</SearchToken></EndSearch>' % (TSE, token))

    def test_scope_and_paging(self):
        cases = [  # (scope, MaxResults, search_page switch, tokens per page)
            ("<IncludedSources><tt:Token>vs1</tt:Token></IncludedSources>", "", 0, [["rec-1-0"]]),
            ("<IncludedRecordings>rec-0-1</IncludedRecordings><IncludedRecordings>Gap/after 12 s"
             "</IncludedRecordings>", "", 0, [["rec-0-1", "Gap/after 12 s"]]),
            ("", "<MaxResults>3</MaxResults>", 0, [["rec-0-0", "rec-1-0", "rec-0-1"], ["Gap/after 12 s"]]),
            ("", "", 1, [["rec-0-0"], ["rec-1-0"], ["rec-0-1"], ["Gap/after 12 s"]]),
            ("", "<MaxResults>1</MaxResults>", 3, [["rec-0-0"], ["rec-1-0"], ["rec-0-1"], ["Gap/after 12 s"]]),
            ("<IncludedSources><tt:Token>vs7</tt:Token></IncludedSources>", "", 0, [[]]),
        ]
        for scope, max_results, page, expected in cases:
            with self.subTest(scope=scope, max_results=max_results, page=page):
                control("onvif", "set?search_page=%d" % page, "POST")
                _, pages = search(find_recordings(scope, max_results))
                self.assertEqual([[f.find("{%s}RecordingToken" % TT).text for f in found] for _, found in pages],
                                 expected)
                self.assertEqual([s for s, _ in pages], ["Searching"] * (len(expected) - 1) + ["Completed"])

    def test_end_search_forgets_the_search(self):
        token, _ = search(find_recordings())
        self.assertIn(token, [s["token"] for s in control("onvif", "searches")])
        envelope = call("/onvif/search_service",
                        '<EndSearch xmlns="%s"><SearchToken>%s</SearchToken></EndSearch>' % (TSE, token))
        self.assertIsNotNone(envelope.find(".//{%s}Endpoint" % TSE))
        self.assertNotIn(token, [s["token"] for s in control("onvif", "searches")])
        status, _, envelope = soap(find_recordings()[1] % token, username_token(), path="/onvif/search_service")
        self.assertEqual((status, subcodes(envelope)[-1]), (400, "InvalidToken"))
        journal = control("onvif", "requests?operation=EndSearch")
        self.assertEqual(journal[-1]["arguments"]["SearchToken"], token)

    def test_a_search_unused_for_its_keep_alive_time_ends(self):
        find = find_recordings()[0].replace("PT10S", "PT0.5S")
        token = call("/onvif/search_service", find).find(".//{%s}SearchToken" % TSE).text
        wait_for(lambda: token not in [s["token"] for s in control("onvif", "searches")], "the search ended")

    def test_recording_information_recordings_and_replay_uri(self):
        envelope = call("/onvif/search_service", '<GetRecordingInformation xmlns="%s"><RecordingToken>rec-1-0'
                        '</RecordingToken></GetRecordingInformation>' % TSE)
        self.assertEqual(texts(envelope, TT, "DataFrom"), ["2026-03-02T09:00:02Z"] * 2)
        envelope = call("/onvif/recording_service", '<GetRecordings xmlns="%s"/>' % TRC)
        self.assertEqual(texts(envelope, TT, "RecordingToken"), [r[0] for r in RECORDINGS])
        envelope = call("/onvif/replay_service", '<GetReplayUri xmlns="%s"><StreamSetup><Stream xmlns="%s">'
                        'RTP-Unicast</Stream></StreamSetup><RecordingToken>Gap/after 12 s</RecordingToken>'
                        '</GetReplayUri>' % (TRP, TT))
        self.assertEqual(envelope.find(".//{%s}Uri" % TRP).text,
                         "rtsp://127.0.0.1:%s/replay/Gap%%2Fafter%%2012%%20s" % RIG["RIG_RTSP_PORT"])
        for path, body in (("/onvif/replay_service", '<GetReplayUri xmlns="%s"><RecordingToken>nope</RecordingToken>'
                            '</GetReplayUri>' % TRP),
                           ("/onvif/search_service", '<GetRecordingInformation xmlns="%s"><RecordingToken>nope'
                            '</RecordingToken></GetRecordingInformation>' % TSE)):
            status, _, envelope = soap(body, username_token(), path=path)
            self.assertEqual((status, subcodes(envelope)[-1]), (400, "NoRecording"))


class EventSearch(unittest.TestCase):
    def history(self, *arguments):
        _, pages = search(find_events(*arguments))
        found = []
        for result in pages[-1][1]:
            items = {i.get("Name"): i.get("Value") for i in result.iter("{%s}SimpleItem" % TT)}
            topic = result.find(".//{%s}Topic" % WSNT).text.split("/", 1)[1]
            state = items.get("IsRecording", items.get("IsDataPresent"))
            found.append((result.find("{%s}Time" % TT).text[11:19], items["RecordingToken"],
                          items.get("Track", "-"), topic, state, result.find("{%s}StartStateEvent" % TT).text))
        return found

    def test_recording_history_in_a_window(self):
        got = self.history("2026-03-02T09:00:03Z", "2026-03-02T09:00:04Z",
                           "<IncludedSources><tt:Token>vs0</tt:Token></IncludedSources>", True)
        self.assertEqual(got, [
            ("09:00:03", "rec-0-0", "-", "Recording/State", "true", "true"),
            ("09:00:03", "rec-0-0", "VIDEO001", "Track/State", "true", "true"),
            ("09:00:04", "rec-0-0", "-", "Recording/State", "false", "false"),
            ("09:00:04", "rec-0-0", "VIDEO001", "Track/State", "false", "false"),
            ("09:00:04", "rec-0-1", "-", "Recording/State", "true", "false"),
            ("09:00:04", "rec-0-1", "VIDEO001", "Track/State", "true", "false"),
            ("09:00:04", "rec-0-1", "AUDIO001", "Track/State", "true", "false"),
        ])

    def test_a_backward_search_gives_the_latest_first(self):
        got = self.history("2026-03-02T09:00:30Z", "2026-03-02T09:00:07Z",
                           "<IncludedRecordings>Gap/after 12 s</IncludedRecordings>"
                           "<IncludedRecordings>rec-0-1</IncludedRecordings>")
        self.assertEqual([(t, r, s) for t, r, track, topic, s, _ in got if topic == "Recording/State"],
                         [("09:00:26", "Gap/after 12 s", "false"), ("09:00:20", "Gap/after 12 s", "true"),
                          ("09:00:08", "rec-0-1", "false")])


def subscribe(lifetime="PT10S", topic_filter=""):
    envelope = call("/onvif/event_service", '<CreatePullPointSubscription xmlns="%s">%s<InitialTerminationTime>%s'
                    '</InitialTerminationTime></CreatePullPointSubscription>' % (TEV, topic_filter, lifetime))
    address = envelope.find(".//" + q(WSA, "Address")).text
    return address[address.index("/onvif/"):]


def pull(path, seconds=2, limit=20, expect=200):
    return soap('<PullMessages xmlns="%s"><Timeout>PT%gS</Timeout><MessageLimit>%d</MessageLimit></PullMessages>'
                % (TEV, seconds, limit), username_token(), path=path)


def notifications(envelope):
    found = []
    for message in envelope.iter("{%s}NotificationMessage" % WSNT):
        body = message.find(".//{%s}Message" % TT)
        item = lambda part: body.find("{%s}%s/{%s}SimpleItem" % (TT, part, TT))  # noqa: E731
        found.append((message.find("{%s}Topic" % WSNT).text, item("Source").get("Name"), item("Source").get("Value"),
                      item("Data").get("Name"), item("Data").get("Value"), body.get("UtcTime")))
    return found


def pull_until(path, count, seconds=BOUND):
    found, deadline = [], time.monotonic() + seconds
    while len(found) < count and time.monotonic() < deadline:
        status, _, envelope = pull(path, 1)
        assert status == 200, status
        found += notifications(envelope)
    return found


class Events(unittest.TestCase):
    def setUp(self):
        control("onvif", "set?subscription_lifetime=0&events_out_of_order=0&stall=0&down=0", "POST")

    tearDown = setUp

    def unsubscribe(self, path):
        return soap('<Unsubscribe xmlns="%s"/>' % WSNT, username_token(), path=path)

    def test_the_device_file_s_messages_as_notifications(self):
        path = subscribe()
        self.addCleanup(self.unsubscribe, path)
        got = [n[:5] for n in pull_until(path, 6)]
        self.assertEqual(got[:6], [  # kinds 1, 2, 4, 6, 5 and 3 of devices.json, in their schedule's order
            ("tns1:Device/Trigger/DigitalInput", "InputToken", "DI_0", "LogicalState", "true"),
            ("tns1:Device/Trigger/DigitalInput", "InputToken", "DI_1", "LogicalState", "false"),
            ("tns1:VideoSource/MotionAlarm", "Source", "vs0", "State", "true"),
            ("tns1:VideoSource/GlobalSceneChange/ImagingService", "Source", "vs1", "State", "true"),
            ("tns1:VideoSource/SignalLoss", "Source", "vs0", "State", "true"),
            ("tns1:Rig/Unknown", "Source", "vs1", "State", "true"),
        ])

    def test_a_topic_filter_keeps_only_its_topics(self):
        path = subscribe(topic_filter='<Filter><TopicExpression xmlns="%s" Dialect="http://www.onvif.org/ver10/'
                         'tev/topicExpression/ConcreteSet">tns1:VideoSource//.</TopicExpression></Filter>' % WSNT)
        self.addCleanup(self.unsubscribe, path)
        got = pull_until(path, 4)
        self.assertEqual({n[0].split("/")[0] for n in got}, {"tns1:VideoSource"})

    def test_renew_keeps_a_short_subscription_and_the_other_expires(self):
        control("onvif", "set?subscription_lifetime=2", "POST")
        kept, dropped = subscribe("PT60S"), subscribe("PT60S")
        self.addCleanup(self.unsubscribe, kept)
        deadline = time.monotonic() + 3.5
        while time.monotonic() < deadline:
            envelope = call(kept, '<Renew xmlns="%s"><TerminationTime>PT60S</TerminationTime></Renew>' % WSNT)
            granted = [datetime.datetime.fromisoformat(envelope.find(".//{%s}%s" % (WSNT, n)).text[:23])
                       for n in ("CurrentTime", "TerminationTime")]
            self.assertAlmostEqual((granted[1] - granted[0]).total_seconds(), 2, delta=0.01)  # 2 s, not 60
            time.sleep(0.3)
        self.assertEqual(pull(kept, 0)[0], 200)
        status, _, envelope = pull(dropped, 0)
        self.assertEqual((status, subcodes(envelope)[-1]), (400, "ResourceUnknown"))
        renewals = [r for r in control("onvif", "requests?operation=Renew") if r["path"] == kept]
        self.assertGreaterEqual(len(renewals), 5)
        self.assertEqual(renewals[0]["arguments"]["TerminationTime"], "PT60S")

    def test_events_out_of_order(self):
        control("onvif", "set?events_out_of_order=1", "POST")
        path = subscribe()
        self.addCleanup(self.unsubscribe, path)
        times = [n[5] for n in pull_until(path, 6)]
        self.assertNotEqual(times, sorted(times))

    def test_unsubscribe_ends_the_subscription(self):
        path = subscribe()
        self.assertIn(int(path.rsplit("/", 1)[1]), [s["id"] for s in control("onvif", "subscriptions")])
        self.assertEqual(self.unsubscribe(path)[0], 200)
        self.assertEqual(control("onvif", "subscriptions"), [])
        self.assertEqual(pull(path, 0)[0], 400)
        self.assertEqual(control("onvif", "requests?operation=Unsubscribe")[-1]["path"], path)

    def test_stall_holds_a_pull_in_progress_and_down_closes_it(self):
        path = subscribe(topic_filter='<Filter><TopicExpression xmlns="%s">tns1:Nothing</TopicExpression>'
                         '</Filter>' % WSNT)  # no message: each pull waits for its whole timeout
        self.addCleanup(self.unsubscribe, path)
        for switch in ("stall", "down"):
            with self.subTest(switch=switch):
                results = []
                timeout = 2 if switch == "stall" else 4
                worker = threading.Thread(target=lambda: results.append(self.pull_outcome(path, timeout)))
                started = time.monotonic()
                worker.start()
                time.sleep(0.2)  # the pull is waiting
                control("onvif", "set?%s=1" % switch, "POST")
                if switch == "stall":
                    worker.join(3.5)
                    self.assertTrue(worker.is_alive())  # held past its 2 s timeout
                    control("onvif", "set?stall=0", "POST")
                    worker.join(BOUND)
                    self.assertEqual(results, [200])
                else:
                    worker.join(BOUND)
                    self.assertEqual(results, ["closed"])
                    self.assertLess(time.monotonic() - started, 3)  # before its 4 s timeout
                    control("onvif", "set?down=0", "POST")

    @staticmethod
    def pull_outcome(path, timeout):
        try:
            return pull(path, timeout)[0]
        except (urllib.error.URLError, ConnectionError, socket.timeout):
            return "closed"


# -- the camera's replay mounts ------------------------------------------------

NTP_UNIX = 2208988800


class Replay(selftest.Rtsp):
    """An RTSP client of a replay mount over TCP: DESCRIBE, SETUP of every
    stream (interleaved 0-1, 2-3), PLAY with extra headers; collects the
    RTP packets with their ONVIF replay extension."""

    def __init__(self, token, streams=1):
        super().__init__()
        self.url = "rtsp://127.0.0.1:%s%s" % (RIG["RIG_RTSP_PORT"], "/replay/" + urllib.parse.quote(token, safe=""))
        status, _, self.sdp = self.request("DESCRIBE", headers="Accept: application/sdp\r\nRequire: onvif-replay\r\n")
        assert status == 200, status
        self.session = None
        for n in range(streams):
            status, headers, _ = self.request(
                "SETUP", self.url + "/stream=%d" % n, "Transport: RTP/AVP/TCP;unicast;interleaved=%d-%d\r\n"
                "Require: onvif-replay\r\n%s" % (2 * n, 2 * n + 1, self.session_header()))
            assert status == 200, status
            self.session = headers["session"].split(";")[0]
        self.packets = []  # (arrival, channel, seconds of the extension's NTP time as UTC, flags, marker)

    def session_header(self):
        return "Session: %s\r\n" % self.session if self.session else ""

    def command(self, method, *headers):
        """Sends a request (Require: onvif-replay, the session, the headers);
        reads media until its answer: (status, headers)."""
        self.send(method, headers="Require: onvif-replay\r\n%s%s" % (
            self.session_header(), "".join(h + "\r\n" for h in headers)))
        while True:
            answer = self.next_item(BOUND)
            if answer is None:
                raise AssertionError("no answer to %s" % method)
            if answer is not False:
                return answer

    def next_item(self, seconds):
        """The next answer (status, headers), False after collecting a packet,
        None when nothing came within the time."""
        self.sock.settimeout(seconds)
        try:
            while True:
                if self.buffer[:1] == b"$" and len(self.buffer) >= 4:
                    size = 4 + int.from_bytes(self.buffer[2:4], "big")
                    if len(self.buffer) >= size:
                        self.collect(self.buffer[1], self.buffer[4:size])
                        self.buffer = self.buffer[size:]
                        return False
                elif self.buffer[:1] not in (b"", b"$") and b"\r\n\r\n" in self.buffer:
                    head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
                    lines = head.decode().split("\r\n")
                    headers = {k.strip().lower(): v.strip() for k, _, v in (l.partition(":") for l in lines[1:])}
                    return int(lines[0].split()[1]), headers
                data = self.sock.recv(65536)
                if not data:
                    raise ConnectionError("closed")
                self.buffer += data
        except socket.timeout:
            return None

    def collect(self, channel, packet):
        if channel % 2 == 1 or len(packet) < 12:
            return  # RTCP
        has_extension = packet[0] & 0x10
        offset = 12 + 4 * (packet[0] & 0x0F)
        if not has_extension or packet[offset:offset + 2] != b"\xab\xac":
            self.packets.append((time.monotonic(), channel, None, None, packet[1] & 0x80))
            return
        ntp = int.from_bytes(packet[offset + 4:offset + 12], "big") / 2 ** 32 - NTP_UNIX
        self.packets.append((time.monotonic(), channel, ntp, packet[offset + 12] >> 4, packet[1] & 0x80))

    def until_quiet(self, seconds=0.5, limit=BOUND):
        """Collects packets until none came for `seconds` (at most `limit`)."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if self.next_item(seconds) is None:
                return

    def frames(self, channel=0):
        """(NTP time as hh:mm:ss.mmm, flags) of the first packet of each frame."""
        found, last = [], None
        for _, ch, ntp, flags, _ in self.packets:
            if ch == channel and ntp != last:
                found.append((utc(ntp), flags))
                last = ntp
        return found


def utc(seconds):
    if seconds is None:
        return None
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%H:%M:%S.%f")[:12]


C, E, D, T = 8, 4, 2, 1  # the flags of the replay extension (its byte's high nibble)


def no_replay_element():
    import gi
    gi.require_version("Gst", "1.0")
    from gi.repository import Gst
    Gst.init(None)
    return Gst.ElementFactory.find("rtponviftimestamp") is None


@unittest.skipIf(no_replay_element(), "GStreamer element rtponviftimestamp (gstreamer1.0-plugins-bad) is missing")
class CameraReplay(unittest.TestCase):
    def setUp(self):
        control("camera", "set?max_scale=16&ignore_rate_control=0", "POST")

    tearDown = setUp

    def replay(self, token="rec-0-0", streams=1):
        client = Replay(token, streams)
        self.addCleanup(client.close)
        return client

    def test_plays_a_span(self):
        cases = [  # (PLAY headers, status, Range answered, first frame, last frame, frames)
            (["Range: clock=20260302T090001.500Z-", "Rate-Control: no"], 200,
             "clock=20260302T090001Z-20260302T090004Z", "09:00:01.000", "09:00:03.960", 75),
            (["Range: clock=20260302T085959Z-20260302T090001Z", "Rate-Control: no"], 200,
             "clock=20260302T090000Z-20260302T090001Z", "09:00:00.000", "09:00:00.960", 25),
            (["Rate-Control: no"], 200, None, "09:00:00.000", "09:00:03.960", 100),
            (["Range: npt=0.000-", "Rate-Control: no"], 200, None, "09:00:00.000", "09:00:03.960", 100),
            (["Range: npt=2.5-3.5", "Rate-Control: no"], 200, None, "09:00:02.000", "09:00:03.480", 38),
            (["Range: clock=20260302T090004Z-"], 457, None, None, None, 0),
            (["Range: clock=20260302T085900Z-20260302T090000Z"], 457, None, None, None, 0),
            (["Range: clock=20260302T090003Z-20260302T090002Z"], 457, None, None, None, 0),
            (["Scale: 32"], 456, None, None, None, 0),
            (["Scale: -1"], 456, None, None, None, 0),
        ]
        for headers, status, answered, first, last, count in cases:
            with self.subTest(headers=headers):
                client = self.replay()
                got, answer = client.command("PLAY", *headers)
                self.assertEqual(got, status)
                if answered:
                    self.assertEqual(answer.get("range"), answered)
                if status == 200:
                    client.until_quiet()
                frames = client.frames()
                self.assertEqual(len(frames), count)
                if count:
                    self.assertEqual((frames[0][0], frames[-1][0]), (first, last))
                    self.assertEqual(frames[0][1] & (C | D), C | D)  # a clean point after a discontinuity
                    self.assertEqual(client.packets[-1][3] & (E | T), E | T)  # the end of the section and of the stream
                    self.assertTrue(all(p[2] is not None for p in client.packets))  # the extension on every packet

    def test_rate_control_and_scale_set_the_pace(self):
        cases = [  # (headers, Scale answered, at least, at most: seconds for the whole 4 s recording)
            (["Rate-Control: no"], None, 0, 3),
            (["Scale: 4"], "4.000", 0.6, 3),
            ([], None, 3.5, BOUND),
            (["Rate-Control: no", "ignore_rate_control"], None, 3.0, BOUND),  # a device that ignores it
        ]
        for headers, scale, least, most in cases:
            with self.subTest(headers=headers):
                control("camera", "set?ignore_rate_control=%d" % ("ignore_rate_control" in headers), "POST")
                headers = [h for h in headers if h != "ignore_rate_control"]
                client = self.replay()
                started = time.monotonic()
                got, answer = client.command("PLAY", "Range: clock=20260302T090000Z-", *headers)
                self.assertEqual((got, answer.get("scale")), (200, scale))
                client.until_quiet(0.5)
                frames = client.frames()
                self.assertEqual((frames[0][0], frames[-1][0], len(frames)), ("09:00:00.000", "09:00:03.960", 100))
                arrival = [p[0] for p in client.packets]
                self.assertGreaterEqual(arrival[-1] - started, least)
                self.assertLessEqual(arrival[-1] - arrival[0], most)

    def test_pause_resume_and_seek_in_one_session(self):
        client = self.replay()
        self.assertEqual(client.command("PLAY", "Range: clock=20260302T090000Z-")[0], 200)
        while len(client.frames()) < 10:
            self.assertIsNotNone(client.next_item(BOUND))
        self.assertEqual(client.command("PAUSE")[0], 200)
        client.until_quiet(0.5)
        paused_at = client.frames()[-1][0]
        client.packets = []
        client.next_item(0.6)
        self.assertEqual(client.packets, [])  # nothing while paused
        self.assertEqual(client.command("PLAY")[0], 200)
        while len(client.frames()) < 5:
            self.assertIsNotNone(client.next_item(BOUND))
        self.assertGreater(client.frames()[0][0], paused_at)  # goes on after where it paused
        client.packets = []  # a seek: its media may come before its answer
        got, answer = client.command("PLAY", "Range: clock=20260302T090003.100Z-", "Rate-Control: no")
        self.assertEqual(got, 200)
        self.assertRegex(answer["range"], r"^clock=20260302T090003(\.\d+)?Z-20260302T090004Z$")  # (where it is by then)
        client.until_quiet()
        frames = client.frames()
        discontinuity = [n for n, (_, flags) in enumerate(frames) if flags & D]
        self.assertEqual(len(discontinuity), 1)
        self.assertTrue(all(f[0] < "09:00:03" for f in frames[:discontinuity[0]]))  # the old place's last frames
        frames = frames[discontinuity[0]:]
        self.assertEqual((frames[0], frames[-1][0], len(frames)), (("09:00:03.000", C | D), "09:00:03.960", 25))
        self.assertEqual(client.command("GET_PARAMETER")[0], 200)  # the end: no more data, the session stays

    def test_a_recording_with_audio_and_a_token_that_needs_escaping(self):
        client = self.replay("rec-0-1", streams=2)
        self.assertIn("m=audio", client.sdp)
        self.assertEqual(client.command("PLAY", "Range: clock=20260302T090006Z-", "Rate-Control: no")[0], 200)
        client.until_quiet()
        video, audio = client.frames(0), client.frames(2)
        self.assertEqual((video[0][0], video[-1][0], len(video)), ("09:00:06.000", "09:00:07.960", 50))
        self.assertEqual((audio[0][0], audio[-1][0], len(audio)), ("09:00:06.000", "09:00:07.960", 50))
        gap = self.replay("Gap/after 12 s")
        self.assertEqual(gap.command("PLAY", "Range: clock=20260302T090025Z-", "Rate-Control: no")[0], 200)
        gap.until_quiet()
        self.assertEqual([f[0] for f in gap.frames()][::25], ["09:00:25.000"])  # the clip loops: 6 s of a 5 s clip

    def test_a_stalled_camera_holds_a_replay(self):
        client = self.replay()
        self.addCleanup(control, "camera", "set?stall=0", "POST")
        self.assertEqual(client.command("PLAY", "Range: clock=20260302T090000Z-")[0], 200)
        while len(client.frames()) < 3:
            self.assertIsNotNone(client.next_item(BOUND))
        control("camera", "set?stall=1", "POST")
        client.until_quiet(0.5)  # what was on its way
        held = len(client.packets)
        self.assertIsNone(client.next_item(1.0))
        self.assertEqual(len(client.packets), held)
        control("camera", "set?stall=0", "POST")
        self.assertIsNotNone(client.next_item(BOUND))
        self.assertGreater(len(client.packets), held)

    def test_a_replay_s_pipeline_goes_with_its_client(self):
        wait_for(lambda: control("camera", "state")["replays"] == 0, "earlier replays gone")
        client = Replay("rec-0-0")
        self.assertEqual(client.command("PLAY", "Rate-Control: no")[0], 200)
        self.assertEqual(control("camera", "state")["replays"], 1)
        client.close()
        wait_for(lambda: control("camera", "state")["replays"] == 0, "the replay's pipeline went with its connection")

    def test_the_camera_switch_max_scale(self):
        control("camera", "set?max_scale=2", "POST")
        self.assertEqual(self.replay().command("PLAY", "Scale: 4")[0], 456)
        self.assertEqual(self.replay().command("PLAY", "Scale: 2", "Rate-Control: no")[0], 200)


if __name__ == "__main__":
    if selftest.missing():
        print("SKIPPED: %s" % selftest.missing())
        sys.exit(77)
    if len(sys.argv) > 2 and sys.argv[1] == "--state":
        RIG["state"] = os.path.abspath(sys.argv[2])
        del sys.argv[1:3]
    signal.signal(signal.SIGTERM, selftest.terminated)
    unittest.main()
