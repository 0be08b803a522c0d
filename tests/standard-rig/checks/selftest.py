#!/usr/bin/python3
"""Self-test of the rig's contract: the switches of the camera and of the
responder do what README.md says, the responder's authentication accepts
and refuses as documented, discovery answers probes, and rig.sh signals only
its own processes. It starts a rig of its own in a temporary folder (flipping
switches would disturb the peer checks that share theirs) and stops it at
the end, also when a test fails or the run is terminated.
  selftest.py [--state STATE_DIR] [unittest options]
STATE_DIR (default: a temporary folder) holds the rig; a rig that a killed
earlier run left there is stopped first."""

import atexit
import base64
import datetime
import hashlib
import json
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

RIG_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, RIG_DIR)
import rigctl  # noqa: E402

SOAP = "http://www.w3.org/2003/05/soap-envelope"
TDS = "http://www.onvif.org/ver10/device/wsdl"
TT = "http://www.onvif.org/ver10/schema"
ERR = "http://www.onvif.org/ver10/error"
WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
BOUND = 10  # seconds any wait of these tests may take at most

RIG = {}


def stop_rig():
    if RIG.pop("running", False):
        subprocess.run([os.path.join(RIG_DIR, "rig.sh"), "stop", RIG["state"]])


def terminated(*_):
    """SIGTERM (a test runner's time-out): the rig goes with us; a start
    in progress stops what it started itself."""
    if "starting" in RIG and RIG["starting"].poll() is None:
        RIG["starting"].terminate()
        RIG["starting"].wait()
    stop_rig()
    os._exit(143)


def setUpModule():
    if RIG.get("state") is None:
        RIG["temporary"] = tempfile.mkdtemp(prefix="rig-selftest-")
        RIG["state"] = os.path.join(RIG["temporary"], "state")
    RIG["dir"] = RIG["state"] + ".work"
    os.makedirs(RIG["dir"], exist_ok=True)
    subprocess.run([os.path.join(RIG_DIR, "rig.sh"), "stop", RIG["state"]], stderr=subprocess.DEVNULL)
    atexit.register(stop_rig)  # also on an exit from inside a test
    RIG["running"] = True
    RIG["starting"] = subprocess.Popen([os.path.join(RIG_DIR, "rig.sh"), "start", RIG["state"]] +
                                       RIG.get("options", []), stdout=subprocess.DEVNULL)
    if RIG["starting"].wait() != 0:
        raise RuntimeError("rig.sh start failed")
    with open(os.path.join(RIG["state"], "rig.env")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            RIG[key] = value


def tearDownModule():
    stop_rig()
    shutil.rmtree(RIG["dir"], ignore_errors=True)
    if "temporary" in RIG:
        shutil.rmtree(RIG["temporary"], ignore_errors=True)


def control(which, path, method="GET"):
    base = RIG["RIG_CAMERA_CONTROL" if which == "camera" else "RIG_ONVIF_CONTROL"]
    request = urllib.request.Request(base + "/" + path, method=method, data=b"" if method == "POST" else None)
    with urllib.request.urlopen(request, timeout=BOUND) as r:
        return json.load(r)


def closed_by_peer(sock):
    """The peer closed the connection (end of stream, or a reset)."""
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True


def wait_for(condition, what):
    if not rigctl.wait(condition, BOUND):
        raise AssertionError("not within %d s: %s" % (BOUND, what))


# -- RTSP ---------------------------------------------------------------------

class Rtsp:
    """A minimal RTSP client over one connection; interleaved frames between
    answers are skipped."""

    def __init__(self, timeout=BOUND):
        self.sock = socket.create_connection(("127.0.0.1", int(RIG["RIG_RTSP_PORT"])), timeout=timeout)
        self.buffer = b""
        self.cseq = 0
        self.url = "rtsp://127.0.0.1:%s/ch0/main" % RIG["RIG_RTSP_PORT"]

    def close(self):
        self.sock.close()

    def send(self, method, url=None, headers=""):
        self.cseq += 1
        self.sock.sendall(("%s %s RTSP/1.0\r\nCSeq: %d\r\n%s\r\n" % (
            method, url or self.url, self.cseq, headers)).encode())

    def answer(self):
        while True:
            while self.buffer[:1] == b"$" and len(self.buffer) >= 4:
                size = 4 + int.from_bytes(self.buffer[2:4], "big")
                if len(self.buffer) < size:
                    break
                self.buffer = self.buffer[size:]
            if self.buffer[:1] != b"$" and b"\r\n\r\n" in self.buffer:
                head, rest = self.buffer.split(b"\r\n\r\n", 1)
                match = re.search(rb"(?im)^content-length: *(\d+)", head)
                length = int(match.group(1)) if match else 0
                if len(rest) >= length:
                    self.buffer = rest[length:]
                    lines = head.decode().split("\r\n")
                    headers = {k.strip().lower(): v.strip() for k, _, v in (l.partition(":") for l in lines[1:])}
                    return int(lines[0].split()[1]), headers, rest[:length].decode()
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError("closed")
            self.buffer += data

    def drain(self):
        """Reads what has arrived (media), without waiting."""
        self.sock.settimeout(0.01)
        try:
            while self.sock.recv(65536):
                pass
        except socket.timeout:
            pass
        finally:
            self.sock.settimeout(BOUND)
        self.buffer = b""

    def request(self, method, url=None, headers=""):
        self.send(method, url, headers)
        return self.answer()

    def play(self):
        """DESCRIBE, SETUP of the video over TCP, PLAY: the session id."""
        self.request("DESCRIBE", headers="Accept: application/sdp\r\n")
        status, headers, _ = self.request("SETUP", self.url + "/stream=0",
                                          "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")
        assert status == 200, status
        session = headers["session"].split(";")[0]
        status, _, _ = self.request("PLAY", headers="Session: %s\r\n" % session)
        assert status == 200, status
        return session, headers["session"]


def digest_header(challenge, method, uri, user, password):
    fields = dict(re.findall(r'(\w+)="([^"]*)"', challenge))
    ha1 = hashlib.md5(("%s:%s:%s" % (user, fields["realm"], password)).encode()).hexdigest()
    ha2 = hashlib.md5(("%s:%s" % (method, uri)).encode()).hexdigest()
    if "qop" in fields:
        cnonce = secrets.token_hex(8)
        response = hashlib.md5(("%s:%s:00000001:%s:auth:%s" % (ha1, fields["nonce"], cnonce, ha2)).encode()).hexdigest()
        return ('Digest username="%s", realm="%s", nonce="%s", uri="%s", response="%s", qop=auth, '
                'nc=00000001, cnonce="%s"' % (user, fields["realm"], fields["nonce"], uri, response, cnonce))
    response = hashlib.md5(("%s:%s:%s" % (ha1, fields["nonce"], ha2)).encode()).hexdigest()
    return 'Digest username="%s", realm="%s", nonce="%s", uri="%s", response="%s"' % (
        user, fields["realm"], fields["nonce"], uri, response)


class CameraSwitches(unittest.TestCase):
    def setUp(self):
        control("camera", "set?stall=0&refuse=0&auth=0&session_timeout=60", "POST")

    tearDown = setUp

    def test_drop_closes_open_connections(self):
        client = Rtsp()
        self.addCleanup(client.close)
        self.assertEqual(client.request("OPTIONS")[0], 200)
        self.assertGreaterEqual(control("camera", "drop", "POST")["dropped"], 1)
        self.assertTrue(closed_by_peer(client.sock))

    def test_stall_holds_answers_until_released(self):
        control("camera", "set?stall=1", "POST")
        client = Rtsp(timeout=1)
        self.addCleanup(client.close)
        client.send("OPTIONS")
        with self.assertRaises(socket.timeout):
            client.sock.recv(1)  # a stalled camera answers nothing
        client.sock.settimeout(BOUND)
        control("camera", "set?stall=0", "POST")
        self.assertEqual(client.answer()[0], 200)

    def test_stall_stops_a_running_stream(self):
        client = Rtsp()
        self.addCleanup(client.close)
        client.play()
        self.assertTrue(client.sock.recv(4))  # media flows
        control("camera", "set?stall=1", "POST")
        client.sock.settimeout(1)
        with self.assertRaises(socket.timeout):
            while True:  # what was in flight drains, then nothing comes
                client.sock.recv(65536)

    def test_refuse_closes_new_connections(self):
        control("camera", "set?refuse=1", "POST")
        client = Rtsp()
        self.addCleanup(client.close)
        self.assertTrue(closed_by_peer(client.sock))

    def test_short_session_timeout_expires_a_session_without_keep_alive(self):
        control("camera", "set?session_timeout=1", "POST")
        client = Rtsp()
        self.addCleanup(client.close)
        session, header = client.play()
        self.assertIn("timeout=1", header)

        def expired():
            client.drain()  # a client that reads its media but sends no keep-alive
            return control("camera", "state")["sessions"] == 0

        wait_for(expired, "the session expired")
        self.assertEqual(client.request("GET_PARAMETER", headers="Session: %s\r\n" % session)[0], 454)

    def test_keep_alive_holds_a_short_session(self):
        control("camera", "set?session_timeout=1", "POST")
        client = Rtsp()
        self.addCleanup(client.close)
        session, _ = client.play()
        deadline = time.monotonic() + 2.5
        while time.monotonic() < deadline:  # keep-alives at a third of the timeout
            self.assertEqual(client.request("GET_PARAMETER", headers="Session: %s\r\n" % session)[0], 200)
            time.sleep(0.33)
        self.assertEqual(control("camera", "state")["sessions"], 1)

    def test_auth_asks_new_connections_for_digest(self):
        control("camera", "set?auth=1", "POST")
        client = Rtsp()
        self.addCleanup(client.close)
        status, headers, _ = client.request("DESCRIBE")
        self.assertEqual(status, 401)
        self.assertIn("Digest", headers["www-authenticate"])
        wrong = digest_header(headers["www-authenticate"], "DESCRIBE", client.url, RIG["RIG_USER"], "wrong")
        self.assertEqual(client.request("DESCRIBE", headers="Authorization: %s\r\n" % wrong)[0], 401)
        right = digest_header(headers["www-authenticate"], "DESCRIBE", client.url, RIG["RIG_USER"],
                              RIG["RIG_PASSWORD"])
        self.assertEqual(client.request("DESCRIBE", headers="Authorization: %s\r\n" % right)[0], 200)

    def test_bad_switches_change_nothing(self):
        for query in ("stall=maybe", "session_timeout=0", "nonsense=1", "stall=1&nonsense=1", "max_scale=0", "max_scale=x"):
            with self.subTest(query=query):
                with self.assertRaises(urllib.error.HTTPError) as raised:
                    control("camera", "set?" + query, "POST")
                self.assertEqual(raised.exception.code, 400)
                self.assertFalse(control("camera", "state")["stall"])


# -- ONVIF ----------------------------------------------------------------------

def soap(body_xml, header_xml="", authorization=None, path="/onvif/device_service"):
    """(status, headers, parsed envelope or None) of one SOAP request."""
    text = ('<?xml version="1.0"?><e:Envelope xmlns:e="%s"><e:Header>%s</e:Header><e:Body>%s</e:Body>'
            '</e:Envelope>' % (SOAP, header_xml, body_xml))
    request = urllib.request.Request("http://127.0.0.1:%s%s" % (RIG["RIG_ONVIF_PORT"], path),
                                     data=text.encode(), method="POST",
                                     headers={"Content-Type": "application/soap+xml"})
    if authorization:
        request.add_header("Authorization", authorization)
    try:
        with urllib.request.urlopen(request, timeout=BOUND) as r:
            return r.status, r.headers, ET.fromstring(r.read())
    except urllib.error.HTTPError as e:
        return e.code, e.headers, ET.fromstring(e.read())


def username_token(password=None, created=None, user=None):
    nonce = secrets.token_bytes(16)
    created = created or datetime.datetime.now(datetime.timezone.utc)
    stamp = created.strftime("%Y-%m-%dT%H:%M:%S.000Z")
    digest = base64.b64encode(hashlib.sha1(nonce + stamp.encode() + (
        password or RIG["RIG_PASSWORD"]).encode()).digest()).decode()
    return ('<Security xmlns="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd">'
            '<UsernameToken><Username>%s</Username><Password Type="http://docs.oasis-open.org/wss/2004/01/'
            'oasis-200401-wss-username-token-profile-1.0#PasswordDigest">%s</Password><Nonce>%s</Nonce>'
            '<Created xmlns="%s">%s</Created></UsernameToken></Security>' % (
                user or RIG["RIG_USER"], digest, base64.b64encode(nonce).decode(), WSU, stamp))


INFO = '<GetDeviceInformation xmlns="%s"/>' % TDS


def subcodes(envelope):
    values = [v.text for v in envelope.iter("{%s}Value" % SOAP)]
    return [v.split(":", 1)[-1] for v in values]


class ResponderAuthentication(unittest.TestCase):
    def setUp(self):
        control("onvif", "set?clock_skew=0&digest_only=0&nonce_lifetime=300&http_auth=digest", "POST")

    tearDown = setUp

    def digest_auth(self, password=None):
        status, headers, _ = soap(INFO)
        self.assertEqual(status, 401)
        challenge = headers["WWW-Authenticate"]
        self.assertIn('qop="auth"', challenge)
        return digest_header(challenge, "POST", "/onvif/device_service", RIG["RIG_USER"],
                             password or RIG["RIG_PASSWORD"])

    def test_pre_authentication_operations_need_no_credentials(self):
        for op in ("GetSystemDateAndTime", "GetServices", "GetCapabilities", "GetHostname"):
            with self.subTest(op=op):
                self.assertEqual(soap('<%s xmlns="%s"/>' % (op, TDS))[0], 200)

    def test_username_token(self):
        cases = [  # (token, status, subcodes)
            (username_token(), 200, []),
            (username_token(password="wrong"), 400, ["Sender", "NotAuthorized"]),
            (username_token(user="someone"), 400, ["Sender", "NotAuthorized"]),
            (username_token(created=datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=1)),
             400, ["Sender", "NotAuthorized", "MessageExpired"]),
        ]
        for token, status, codes in cases:
            with self.subTest(status=status, codes=codes):
                got, _, envelope = soap(INFO, token)
                self.assertEqual(got, status)
                self.assertEqual(subcodes(envelope), codes)

    def test_clock_skew_moves_the_device_clock_and_the_token_check(self):
        control("onvif", "set?clock_skew=3600", "POST")
        _, _, envelope = soap('<GetSystemDateAndTime xmlns="%s"/>' % TDS)
        utc = envelope.find(".//{%s}UTCDateTime" % TT)
        get = lambda *path: int(utc.find("/".join("{%s}%s" % (TT, p) for p in path)).text)  # noqa: E731
        device = datetime.datetime(get("Date", "Year"), get("Date", "Month"), get("Date", "Day"),
                                   get("Time", "Hour"), get("Time", "Minute"), get("Time", "Second"),
                                   tzinfo=datetime.timezone.utc)
        offset = (device - datetime.datetime.now(datetime.timezone.utc)).total_seconds()
        self.assertAlmostEqual(offset, 3600, delta=5)
        self.assertEqual(subcodes(soap(INFO, username_token())[2])[-1], "MessageExpired")
        corrected = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=offset)
        self.assertEqual(soap(INFO, username_token(created=corrected))[0], 200)

    def test_http_digest(self):
        self.assertEqual(soap(INFO, authorization=self.digest_auth())[0], 200)
        self.assertEqual(soap(INFO, authorization=self.digest_auth("wrong"))[0], 401)

    def test_stale_nonce_is_refused_with_stale(self):
        control("onvif", "set?nonce_lifetime=0", "POST")
        status, headers, _ = soap(INFO, authorization=self.digest_auth())
        self.assertEqual(status, 401)
        self.assertIn("stale=true", headers["WWW-Authenticate"])

    def test_http_auth_variants(self):
        basic = "Basic " + base64.b64encode(("%s:%s" % (RIG["RIG_USER"], RIG["RIG_PASSWORD"])).encode()).decode()
        wrong = "Basic " + base64.b64encode(("%s:wrong" % RIG["RIG_USER"]).encode()).decode()
        cases = [  # (http_auth, challenges offered, authorization, status)
            ("basic", ["Basic"], basic, 200), ("basic", ["Basic"], wrong, 401),
            ("digest", ["Digest"], basic, 401), ("both", ["Digest", "Basic"], basic, 200)]
        for mode, offered, authorization, status in cases:
            with self.subTest(mode=mode, status=status):
                control("onvif", "set?http_auth=" + mode, "POST")
                _, headers, _ = soap(INFO)
                self.assertEqual([c.split()[0] for c in headers.get_all("WWW-Authenticate")], offered)
                self.assertEqual(soap(INFO, authorization=authorization)[0], status)
        control("onvif", "set?http_auth=both", "POST")
        self.assertEqual(soap(INFO, authorization=self.digest_auth())[0], 200)

    def test_digest_only_ignores_username_tokens(self):
        control("onvif", "set?digest_only=1", "POST")
        self.assertEqual(soap(INFO, username_token())[0], 401)
        self.assertEqual(soap(INFO, authorization=self.digest_auth())[0], 200)

    def test_journal_records_without_secrets(self):
        control("onvif", "requests/clear", "POST")
        soap(INFO, username_token())
        soap(INFO, authorization=self.digest_auth())
        records = control("onvif", "requests?operation=GetDeviceInformation")
        self.assertEqual([(r["auth"], r["result"]) for r in records],
                         [("wsse", "ok"), ("none", "401"), ("digest", "ok")])
        soap('<CreateUsers xmlns="%s"><User><Username>u</Username><Password>%s</Password></User></CreateUsers>'
             % (TDS, RIG["RIG_PASSWORD"]), username_token())  # not offered, but recorded
        text = json.dumps(control("onvif", "requests"))
        self.assertIn("CreateUsers", text)
        self.assertNotIn(RIG["RIG_PASSWORD"], text)
        self.assertNotIn("nonce", text.lower())


class ResponderAnswers(unittest.TestCase):
    def setUp(self):
        control("onvif", "set?ptz_refused=off&other_prefixes=0&extra_elements=0&stall=0&down=0", "POST")

    tearDown = setUp

    def test_ptz_refused(self):
        move = ('<ContinuousMove xmlns="http://www.onvif.org/ver20/ptz/wsdl"><ProfileToken>prof0_main'
                '</ProfileToken><Velocity><PanTilt x="0.5" y="0" xmlns="%s"%%s/></Velocity></ContinuousMove>' % TT)
        space = ' space="http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace"'
        cases = [  # (switch, with a space, status, last subcode)
            ("off", True, 200, None), ("all", False, 500, "PTZNotSupported"),
            ("spaces", True, 400, "SpaceNotSupported"), ("spaces", False, 200, None)]
        for switch, with_space, status, code in cases:
            with self.subTest(switch=switch, with_space=with_space):
                control("onvif", "set?ptz_refused=" + switch, "POST")
                got, _, envelope = soap(move % (space if with_space else ""), username_token(),
                                        path="/onvif/ptz_service")
                self.assertEqual(got, status)
                if code:
                    self.assertEqual(subcodes(envelope)[-1], code)

    def test_other_prefixes_and_extra_elements_keep_the_content(self):
        control("onvif", "set?other_prefixes=1&extra_elements=1", "POST")
        request = urllib.request.Request(
            "http://127.0.0.1:%s/onvif/device_service" % RIG["RIG_ONVIF_PORT"], method="POST",
            data=('<s:Envelope xmlns:s="%s"><s:Body><GetHostname xmlns="%s"/></s:Body></s:Envelope>'
                  % (SOAP, TDS)).encode())
        with urllib.request.urlopen(request, timeout=BOUND) as r:
            text = r.read().decode()
        self.assertIn("<SOAP-ENV:Envelope", text)
        self.assertNotIn("tds:", text)
        self.assertIn('<GetHostnameResponse xmlns="%s"' % TDS, text)
        envelope = ET.fromstring(text)
        self.assertEqual(envelope.find(".//{%s}Name" % TT).text, "rig-camera")
        self.assertEqual(len(envelope.find(".//{%s}GetHostnameResponse" % TDS)), 3)  # two unknown elements

    def test_unsupported_operations_fault_as_not_offered(self):
        control("onvif", "set?unsupported=GetDigitalInputs,GetHostname", "POST")
        self.addCleanup(control, "onvif", "set?unsupported=", "POST")
        for body in ('<GetDigitalInputs xmlns="http://www.onvif.org/ver10/deviceIO/wsdl"/>',
                     '<GetHostname xmlns="%s"/>' % TDS):
            status, _, envelope = soap(body, username_token())
            self.assertEqual((status, subcodes(envelope)[-1]), (500, "ActionNotSupported"))
        self.assertEqual(soap(INFO, username_token())[0], 200)

    def test_faults_for_unknown_and_malformed_requests(self):
        status, _, envelope = soap('<GetFrobnicator xmlns="%s"/>' % TDS, username_token())
        self.assertEqual((status, subcodes(envelope)[-1]), (500, "ActionNotSupported"))
        status, _, envelope = soap('<GetStreamUri xmlns="http://www.onvif.org/ver10/media/wsdl">'
                                   '<ProfileToken>nope</ProfileToken></GetStreamUri>', username_token())
        self.assertEqual((status, subcodes(envelope)[-1]), (400, "NoProfile"))
        request = urllib.request.Request("http://127.0.0.1:%s/onvif/device_service" % RIG["RIG_ONVIF_PORT"],
                                         data=b"<not-closed", method="POST")
        with self.assertRaises(urllib.error.HTTPError) as raised:
            urllib.request.urlopen(request, timeout=BOUND)
        self.assertEqual(raised.exception.code, 400)

    def test_stream_uri_points_at_the_camera(self):
        _, _, envelope = soap('<GetStreamUri xmlns="http://www.onvif.org/ver10/media/wsdl">'
                              '<ProfileToken>prof1_sub</ProfileToken></GetStreamUri>', username_token())
        uri = envelope.find(".//{%s}Uri" % TT).text
        self.assertEqual(uri, "rtsp://127.0.0.1:%s/ch1/sub" % RIG["RIG_RTSP_PORT"])
        self.assertTrue(rigctl.answers_rtsp(int(RIG["RIG_RTSP_PORT"])))

    def test_down_closes_without_answer_and_stall_holds(self):
        control("onvif", "set?down=1", "POST")
        with self.assertRaises((urllib.error.URLError, ConnectionError)):
            soap('<GetSystemDateAndTime xmlns="%s"/>' % TDS)
        control("onvif", "set?down=0&stall=1", "POST")
        sock = socket.create_connection(("127.0.0.1", int(RIG["RIG_ONVIF_PORT"])), timeout=1)
        self.addCleanup(sock.close)
        body = b'<e:Envelope xmlns:e="%s"><e:Body><GetHostname xmlns="%s"/></e:Body></e:Envelope>' % (
            SOAP.encode(), TDS.encode())
        sock.sendall(b"POST /onvif/device_service HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n%s" % (
            len(body), body))
        with self.assertRaises(socket.timeout):
            sock.recv(1)
        control("onvif", "set?stall=0", "POST")
        sock.settimeout(BOUND)
        self.assertTrue(sock.recv(12).startswith(b"HTTP/1.1 200"))


class Discovery(unittest.TestCase):
    def test_probe_gets_the_device_service(self):
        found = rigctl.probe("127.0.0.1", int(RIG["RIG_DISCOVERY_PORT"]), BOUND)
        self.assertEqual(found, [RIG["RIG_ONVIF_URL"]])

    def test_probe_for_another_type_gets_no_answer(self):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(1)
            probe = (rigctl.PROBE % "x").replace("dn:NetworkVideoTransmitter", "dn:Printer")
            s.sendto(probe.encode(), ("127.0.0.1", int(RIG["RIG_DISCOVERY_PORT"])))
            with self.assertRaises(socket.timeout):
                s.recvfrom(65536)

    def test_multicast_is_refused_outside_a_private_namespace(self):
        import discovery
        if discovery.in_private_namespace():
            self.skipTest("runs inside a private namespace")
        result = subprocess.run([sys.executable, os.path.join(RIG_DIR, "rigctl.py"), "probe",
                                 "239.255.255.250", "3702", "1"], capture_output=True, text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("private namespace", result.stderr)


class BrokenServers(unittest.TestCase):
    """Each mode starts, says its port, and opens its answer as documented."""

    CASES = [  # (mode, request, what the first bytes of the answer hold)
        ("http-header-endless", b"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", b"X-Filler-0: "),
        ("http-body-100mb", b"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", b"Content-Length: 104857600"),
        ("http-body-drip", b"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", b"Content-Length: 400"),
        ("http-length-long", b"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", b"Content-Length: 2000"),
        ("http-length-short", b"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", b"Content-Length: 100"),
        ("http-length-bad", b"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", b"Content-Length: -5"),
    ] + [(mode, b"OPTIONS rtsp://127.0.0.1/ RTSP/1.0\r\nCSeq: 3\r\n\r\n", b"CSeq: 3")
         for mode in ("rtsp-close-mid-frame", "rtsp-fua-out-of-order", "rtsp-unknown-channel")]

    def test_modes(self):
        for mode, request, expected in self.CASES:
            with self.subTest(mode=mode):
                server = subprocess.Popen([sys.executable, os.path.join(RIG_DIR, "broken_server.py"), mode],
                                          stdout=subprocess.PIPE, text=True)
                self.addCleanup(server.wait)
                self.addCleanup(server.kill)
                port = int(server.stdout.readline())
                with socket.create_connection(("127.0.0.1", port), timeout=BOUND) as sock:
                    sock.sendall(request)
                    head = b""
                    while expected not in head and len(head) < 4096:
                        data = sock.recv(4096)
                        if not data:
                            break
                        head += data
                self.assertIn(expected, head)


def local_addresses(pid):
    """The local addresses of the process's TCP and UDP sockets, as
    (protocol, address) pairs."""
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if link.startswith("socket:["):
            inodes.add(link[8:-1])
    found = []
    for protocol in ("tcp", "udp", "tcp6", "udp6"):
        with open("/proc/%d/net/%s" % (pid, protocol)) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[9] in inodes:
                    address = fields[1].split(":")[0]
                    if len(address) == 8:
                        address = socket.inet_ntoa(bytes.fromhex(address)[::-1])
                    found.append((protocol, address))
    return found


class Loopback(unittest.TestCase):
    def test_every_socket_of_the_rig_is_bound_to_loopback(self):
        client = Rtsp()
        self.addCleanup(client.close)
        client.request("DESCRIBE", headers="Accept: application/sdp\r\n")
        status, _, _ = client.request("SETUP", client.url + "/stream=0",
                                      "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n")
        self.assertEqual(status, 200)  # the camera's UDP ports are open now (nothing is played)
        for pid in (RIG["RIG_CAMERA_PID"], RIG["RIG_RESPONDER_PID"]):
            found = local_addresses(int(pid))
            self.assertTrue(any(p == "udp" for p, _ in found) or pid == RIG["RIG_RESPONDER_PID"], found)
            self.assertEqual([(p, a) for p, a in found if p.endswith("6") or not a.startswith("127.")], [])


class RigScript(unittest.TestCase):
    def test_stop_signals_only_the_rig_s_processes(self):
        state = os.path.join(RIG["dir"], "foreign")
        os.makedirs(state)
        stranger = subprocess.Popen(["sleep", "60"])
        self.addCleanup(stranger.wait)
        self.addCleanup(stranger.kill)
        with open(os.path.join(state, "rig.env"), "w") as f:
            f.write("RIG_CAMERA_PID=%d\nRIG_RESPONDER_PID=%d\n" % (stranger.pid, stranger.pid))
        subprocess.run([os.path.join(RIG_DIR, "rig.sh"), "stop", state], check=True)
        self.assertIsNone(stranger.poll())

    def test_concurrent_starts_in_one_folder_start_one_rig(self):
        state = os.path.join(RIG["dir"], "concurrent")

        def processes():  # rig processes of that folder
            found = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        if (state + "/").encode() in f.read():
                            found.append(int(pid))
                except OSError:
                    pass
            return found

        starts = [subprocess.Popen([os.path.join(RIG_DIR, "rig.sh"), "start", state],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for _ in range(4)]
        self.addCleanup(subprocess.run, [os.path.join(RIG_DIR, "rig.sh"), "stop", state], stderr=subprocess.DEVNULL)
        self.assertEqual(sorted(p.wait() for p in starts), [0, 1, 1, 1])
        self.assertEqual(len(processes()), 2)
        subprocess.run([os.path.join(RIG_DIR, "rig.sh"), "stop", state], check=True)
        wait_for(lambda: not processes(), "the rig's processes ended")

    def test_start_refuses_a_running_folder(self):
        result = subprocess.run([os.path.join(RIG_DIR, "rig.sh"), "start", RIG["state"]],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("rig.env exists", result.stderr)


def missing():
    """Why the rig cannot run here, or None."""
    try:
        import gi
        gi.require_version("GstRtspServer", "1.0")
        from gi.repository import GstRtspServer  # noqa: F401
    except (ImportError, ValueError) as e:
        return "the GStreamer RTSP server's Python bindings are missing (%s)" % e
    return None


if __name__ == "__main__":
    if missing():
        print("SKIPPED: %s" % missing())
        sys.exit(77)
    if len(sys.argv) > 2 and sys.argv[1] == "--state":
        RIG["state"] = os.path.abspath(sys.argv[2])
        del sys.argv[1:3]
    signal.signal(signal.SIGTERM, terminated)
    unittest.main()
