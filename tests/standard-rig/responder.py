#!/usr/bin/python3
"""ONVIF responder of the test rig: answers SOAP 1.2 on 127.0.0.1 for the
device of a device file, checks WS-Security UsernameToken digests and HTTP
Digest, records every request for tests to read back, and has quirk
switches that a test flips at start or through /control/ on the same port.
With --discovery it also answers WS-Discovery probes on UDP."""

import argparse
import base64
import hashlib
import hmac
import http.server
import re
import secrets
import sys
import threading
import time
import datetime

import discovery
import rigcommon
import soapxml
from onvifanswers import PRE_AUTH, Answers, SoapFault
from soapxml import E, leaf

REALM = "rig-onvif"
MAX_BODY = 1 << 20  # requests of clients are small; a larger body is refused
TIME_WINDOW = 300  # seconds a UsernameToken's Created may differ from the device clock
PTZ_REFUSED = ("off", "all", "spaces")
HTTP_AUTH = ("digest", "basic", "both")


class Quirks:
    """The switches in force; changed at start and by POST /control/set."""

    def __init__(self):
        self.lock = threading.Condition()  # guards the switches; wakes requests held by "stall"
        self.clock_skew = 0
        self.digest_only = False
        self.ptz_refused = "off"
        self.other_prefixes = False
        self.extra_elements = False
        self.stall = False
        self.down = False
        self.nonce_lifetime = 300
        self.http_auth = "digest"
        self.unsupported = set()
        self.subscription_lifetime = 0
        self.events_out_of_order = False
        self.search_page = 0
        self.no_search = False

    def as_dict(self):
        with self.lock:
            return {"clock_skew": self.clock_skew, "digest_only": self.digest_only,
                    "ptz_refused": self.ptz_refused, "other_prefixes": self.other_prefixes,
                    "extra_elements": self.extra_elements, "stall": self.stall, "down": self.down,
                    "nonce_lifetime": self.nonce_lifetime, "http_auth": self.http_auth,
                    "unsupported": ",".join(sorted(self.unsupported)),
                    "subscription_lifetime": self.subscription_lifetime,
                    "events_out_of_order": self.events_out_of_order, "search_page": self.search_page,
                    "no_search": self.no_search}

    def set(self, values):
        parsed = {}
        for key, text in values.items():
            if key in ("clock_skew", "nonce_lifetime", "subscription_lifetime", "search_page"):
                try:
                    parsed[key] = int(text)
                except ValueError:
                    raise ValueError("%s must be a whole number" % key)
                if key != "clock_skew" and parsed[key] < 0:
                    raise ValueError("%s must be 0 or more" % key)
            elif key == "ptz_refused":
                value = {"1": "all", "true": "all", "on": "all", "0": "off", "false": "off"}.get(text, text)
                if value not in PTZ_REFUSED:
                    raise ValueError("ptz_refused is one of off, all, spaces")
                parsed[key] = value
            elif key == "http_auth":
                if text not in HTTP_AUTH:
                    raise ValueError("http_auth is one of %s" % ", ".join(HTTP_AUTH))
                parsed[key] = text
            elif key == "unsupported":
                parsed[key] = {name for name in text.split(",") if name}
            elif key in ("digest_only", "other_prefixes", "extra_elements", "stall", "down",
                         "events_out_of_order", "no_search"):
                parsed[key] = rigcommon.flag(text)
            else:
                raise ValueError("unknown switch %r" % key)
        with self.lock:  # all or nothing: a bad value above changed nothing
            for key, value in parsed.items():
                setattr(self, key, value)
            self.lock.notify_all()
        return self.as_dict()


class Journal:
    """Every request as a JSON-able record, in arrival order."""

    def __init__(self):
        self.lock = threading.Lock()  # guards the records against concurrent requests
        self.records = []

    def add(self, record):
        with self.lock:
            record["seq"] = len(self.records) + 1
            self.records.append(record)

    def read(self, query):
        with self.lock:
            records = list(self.records)
        operation = query.get("operation")
        return [r for r in records if operation is None or r["operation"] == operation]

    def clear(self, _query):
        with self.lock:
            count = len(self.records)
            self.records = []
        return {"cleared": count}


class Authenticator:
    """WS-Security UsernameToken PasswordDigest and HTTP Digest (MD5,
    qop=auth) against the device's user and password."""

    def __init__(self, device, quirks, answers):
        self.user = device.user
        self.password = device.password
        self.quirks = quirks
        self.answers = answers
        self.secret = secrets.token_bytes(16)

    def nonce(self):
        stamp = str(int(time.time()))
        return stamp + "." + hmac.new(self.secret, stamp.encode(), hashlib.sha256).hexdigest()[:24]

    def _nonce_age(self, nonce):
        stamp, _, mac = nonce.partition(".")
        good = hmac.new(self.secret, stamp.encode(), hashlib.sha256).hexdigest()[:24]
        if not stamp.isdigit() or not hmac.compare_digest(mac, good):
            return None
        return time.time() - int(stamp)

    def challenges(self, stale=False):
        """The WWW-Authenticate values of a 401, as http_auth says."""
        digest = 'Digest realm="%s", qop="auth", nonce="%s", algorithm=MD5%s' % (
            REALM, self.nonce(), ", stale=true" if stale else "")
        basic = 'Basic realm="%s"' % REALM
        return {"digest": [digest], "basic": [basic], "both": [digest, basic]}[self.quirks.http_auth]

    def check(self, method, header, authorization):
        """("digest"|"basic"|"wsse", None) when accepted; (kind, SoapFault)
        or (kind, "401"/"401-stale") when refused; ("none", "401") without
        credentials."""
        scheme = (authorization or "").split(" ", 1)[0].lower()
        offered = {"digest": ("digest",), "basic": ("basic",), "both": ("digest", "basic")}[self.quirks.http_auth]
        if scheme == "digest" and "digest" in offered:
            return "digest", self._check_digest(method, authorization[7:])
        if scheme == "basic" and "basic" in offered:
            return "basic", self._check_basic(authorization[6:])
        token = soapxml.child(soapxml.child(header, "Security"), "UsernameToken")
        if token is not None and not self.quirks.digest_only:
            return "wsse", self._check_token(token)
        return "none", "401"

    def _check_basic(self, text):
        try:
            user, _, password = base64.b64decode(text.strip(), validate=True).decode("utf-8").partition(":")
        except ValueError:
            return "401"
        good = hmac.compare_digest(user.encode(), self.user.encode()) and \
            hmac.compare_digest(password.encode(), self.password.encode())
        return None if good else "401"

    def _check_digest(self, method, text):
        fields = {m.group(1).lower(): m.group(3) if m.group(3) is not None else m.group(4)
                  for m in re.finditer(r'(\w+)\s*=\s*("([^"]*)"|([^,\s]*))', text)}
        needed = ("username", "realm", "nonce", "uri", "response")
        if any(k not in fields for k in needed) or fields["realm"] != REALM:
            return "401"
        age = self._nonce_age(fields["nonce"])
        if age is None:
            return "401"
        ha1 = hashlib.md5(("%s:%s:%s" % (self.user, REALM, self.password)).encode()).hexdigest()
        ha2 = hashlib.md5(("%s:%s" % (method, fields["uri"])).encode()).hexdigest()
        if fields.get("qop") == "auth":
            expected = hashlib.md5(":".join([ha1, fields["nonce"], fields.get("nc", ""),
                                             fields.get("cnonce", ""), "auth", ha2]).encode()).hexdigest()
        else:
            expected = hashlib.md5(("%s:%s:%s" % (ha1, fields["nonce"], ha2)).encode()).hexdigest()
        if fields["username"] != self.user or not hmac.compare_digest(fields["response"].lower(), expected):
            return "401"
        if age > self.quirks.nonce_lifetime:
            return "401-stale"
        return None

    def _check_token(self, token):
        refused = SoapFault("env:Sender", ["ter:NotAuthorized"], "Sender not authorized")
        user = soapxml.text_of(token, "Username")
        password = soapxml.child(token, "Password")
        nonce = soapxml.text_of(token, "Nonce")
        created = soapxml.text_of(token, "Created")
        if password is None or not password.get("Type", "").endswith("#PasswordDigest") or not nonce or not created:
            return refused
        try:
            nonce_bytes = base64.b64decode(nonce, validate=True)
            stamp = datetime.datetime.fromisoformat(created)
        except ValueError:
            return refused
        if stamp.tzinfo is None:
            stamp = stamp.replace(tzinfo=datetime.timezone.utc)
        digest = base64.b64encode(hashlib.sha1(nonce_bytes + created.encode() + self.password.encode()).digest())
        if user != self.user or not hmac.compare_digest((password.text or "").strip().encode(), digest):
            return refused
        if abs((stamp - self.answers.device_time()).total_seconds()) > TIME_WINDOW:
            return SoapFault("env:Sender", ["ter:NotAuthorized", "wsu:MessageExpired"],
                             "The message has expired: the Created time is not the device's time")
        return None


class Responder:
    def __init__(self, device, quirks, rtsp_port):
        self.device = device
        self.quirks = quirks
        self.journal = Journal()
        self.answers = Answers(device, quirks)
        self.answers.rtsp_port = rtsp_port
        self.auth = Authenticator(device, quirks, self.answers)

    def respond(self, path, method, headers, body):
        """(status, [(extra header, value)], SOAP text) for one request;
        records it."""
        record = {"time": time.time(), "path": path, "service": None, "operation": None,
                  "arguments": {}, "auth": "none", "result": "ok"}
        status, extra, answer = 200, [], None
        try:
            if not body.strip():
                # No operation to look at: the HTTP layer asks for credentials
                # first (HTTP clients probe with an empty body), as devices do.
                self.authenticate(record, extra, method, None, headers)
            header, request = soapxml.parse_envelope(body)
            service = self.answers.service_prefix(soapxml.namespace(request.tag))
            name = soapxml.local(request.tag)
            record.update(service=service, operation=name, arguments=soapxml.flatten(request))
            if not self.answers.offers(service, name) or name in self.quirks.as_dict()["unsupported"].split(","):
                raise SoapFault("env:Receiver", ["ter:ActionNotSupported"],
                                "%s is not offered here" % name)
            if name not in PRE_AUTH:
                self.authenticate(record, extra, method, header, headers)
            answer = self.answers.answer(service, name, request, path)
        except soapxml.BadRequest as e:
            record["result"] = "bad request"
            status, answer = 400, soapxml.fault("env:Sender", ["ter:WellFormed"], str(e))
        except SoapFault as f:
            if record["result"] == "ok":
                record["result"] = "fault " + " ".join(f.subcodes)
            status = f.http_status
            answer = soapxml.fault(f.code, f.subcodes, f.reason)
        self.journal.add(record)
        return status, extra, self.envelope(answer)

    def authenticate(self, record, extra, method, header, headers):
        """Raises the refusal of a request's credentials (a SoapFault; for a
        401 the challenges are added to extra); notes what it carried."""
        kind, refusal = self.auth.check(method, header, headers.get("Authorization"))
        record["auth"] = kind
        if isinstance(refusal, SoapFault):
            raise refusal
        if refusal:
            record["result"] = "401"
            extra += [("WWW-Authenticate", c) for c in self.auth.challenges(stale=refusal == "401-stale")]
            raise SoapFault("env:Sender", ["ter:NotAuthorized"], "Sender not authorized", 401)

    def envelope(self, answer):
        q = self.quirks.as_dict()
        header = None
        if q["extra_elements"]:
            header = [E("rig:Trace", leaf("rig:Server", "standard rig"))]
            if answer.name != "env:Fault":
                answer.children.insert(0, E("rig:Vendor", leaf("rig:Note", "unknown element first")))
                answer.add(E("rig:Vendor", leaf("rig:Note", "unknown element last")))
        return self.envelope_text(soapxml.envelope(answer, header), answer.name)

    def envelope_text(self, root, answer_name=None):
        """The envelope with the prefixes in force; with other prefixes the
        answer element also declares its namespace as the default."""
        if self.quirks.as_dict()["other_prefixes"]:
            return soapxml.serialise(root, soapxml.OTHER_PREFIXES, {answer_name} if answer_name else None)
        return soapxml.serialise(root)


class SoapHandler(rigcommon.ControlHandler):
    responder = None  # set on the subclass made in main()
    server_version = "StandardRig/1"

    def do_POST(self):
        if self.handle_control("POST"):
            return
        if not self._wait_while_stalled():
            return
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit():
            self._plain(411, "a request needs a Content-Length")
            return
        if int(length) > MAX_BODY:
            self._plain(413, "request body too large")
            return
        body = self.rfile.read(int(length))
        status, extra, text = self.responder.respond(self.path, "POST", self.headers, body)
        if not self._wait_while_stalled():  # an answer that took its time (PullMessages) is held too
            return
        data = text.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/soap+xml; charset=utf-8")
        for key, value in extra:
            self.send_header(key, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def _wait_while_stalled(self):
        """Holds the request while "stall" is on; False (the connection
        closed without an answer) while "down" is on."""
        quirks = self.responder.quirks
        with quirks.lock:
            while quirks.stall and not quirks.down:
                quirks.lock.wait()
            down = quirks.down
        if down:  # the device is gone: the connection closes without an answer
            self.close_connection = True
        return not down

    def _plain(self, status, text):
        data = (text + "\n").encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--device-file", required=True)
    parser.add_argument("--device-index", type=int, default=0)
    parser.add_argument("--rtsp-port", type=int, required=True, help="the test camera's port (stream URIs)")
    parser.add_argument("--set", action="append", default=[], metavar="SWITCH=VALUE",
                        help="a quirk switch, as POST /control/set takes it")
    parser.add_argument("--discovery", choices=("off", "unicast", "multicast"), default="unicast")
    parser.add_argument("--lifetime", type=int, default=0, help="seconds after which the process ends (0: never)")
    parser.add_argument("--ready-file")
    args = parser.parse_args()
    rigcommon.end_after(args.lifetime, "responder")
    try:
        device = rigcommon.Device(args.device_file, args.device_index)
        quirks = Quirks()
        quirks.set(dict(s.split("=", 1) if "=" in s else (s, "1") for s in args.set))
    except (OSError, ValueError, rigcommon.DeviceFileError) as e:
        print("responder: %s" % e, file=sys.stderr)
        return 1
    responder = Responder(device, quirks, args.rtsp_port)
    handler = type("Soap", (SoapHandler,), {"responder": responder, "routes": {
        ("GET", "state"): lambda q: quirks.as_dict(),
        ("POST", "set"): quirks.set,
        ("GET", "requests"): responder.journal.read,
        ("POST", "requests/clear"): responder.journal.clear,
        ("GET", "subscriptions"): responder.answers.events.state,
        ("GET", "searches"): responder.answers.recorder.state,
    }})
    server = http.server.ThreadingHTTPServer((rigcommon.LOOPBACK, 0), handler)
    server.daemon_threads = True
    port = server.server_address[1]
    responder.answers.http_port = port
    ready = {"onvif_port": port, "discovery_port": 0}
    if args.discovery != "off":
        try:
            probe_server = discovery.start(responder, multicast=args.discovery == "multicast")
        except (OSError, discovery.NotPrivate) as e:
            print("responder: %s" % e, file=sys.stderr)
            return 1
        ready["discovery_port"] = probe_server.port
    rigcommon.write_ready_file(args.ready_file, ready)
    print("responder: http://127.0.0.1:%d/onvif/device_service, control http://127.0.0.1:%d/control/, "
          "discovery %s port %d" % (port, port, args.discovery, ready["discovery_port"]), flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
