"""What the test camera and the ONVIF responder share: the device they
present (read from the JSON device file the simulator reads), the ready file
through which they hand their ports to rig.sh, and the small HTTP control
interface through which tests flip their switches."""

import codecs
import datetime
import http.server
import json
import os
import socket
import threading
import time
import urllib.parse

RIG_DIR = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.normpath(os.path.join(RIG_DIR, "..", "fixtures"))
DEFAULT_VIDEO = os.path.join(FIXTURES, "h264_704x576_25fps.h264")
DEFAULT_AUDIO = os.path.join(FIXTURES, "alaw_8000hz_mono.alaw")
LOOPBACK = "127.0.0.1"


class DeviceFileError(Exception):
    pass


def _whole(device, key, default=0):
    value = device.get(key, default)
    if isinstance(value, bool) or not isinstance(value, int) or value < 0:
        raise DeviceFileError('"%s" is not a whole number of 0 or more' % key)
    return value


def _channel_name(entry, code_page):
    """A channel name of the device file as text: a UTF-8 text as it is, a
    {"hex": ...} entry decoded from the device's code page."""
    if isinstance(entry, str):
        return entry
    if isinstance(entry, dict) and isinstance(entry.get("hex"), str):
        raw = bytes.fromhex(entry["hex"]).split(b"\0", 1)[0]
        try:
            return raw.decode(codecs.lookup(code_page).name, errors="replace")
        except LookupError:
            return raw.decode("latin-1")
    raise DeviceFileError("a channel name is neither a text nor a hex object")


class Channel:
    def __init__(self, number, name, video, audio):
        self.number = number
        self.name = name
        self.video = video
        self.audio = audio
        self.recordings = []  # Recording, by start time


class Recording:
    """One recording of a channel: one ONVIF recording (a video track, and
    an audio track when it has audio) whose data covers [start, end), both
    UTC seconds since 1970."""

    def __init__(self, token, channel, start, end, record_type, video, audio, local_start, local_end):
        self.token = token
        self.channel = channel
        self.start = start
        self.end = end
        self.type = record_type
        self.video = video
        self.audio = audio
        self.local_start = local_start  # the device file's texts
        self.local_end = local_end


class Message:
    """A message of the device file: sent to each event subscription
    afterSeconds after it was made, then every everySeconds (once without)."""

    def __init__(self, channel, kind, status, after, every):
        self.channel = channel
        self.kind = kind
        self.status = status
        self.after = after
        self.every = every


class DeviceZone:
    """The device's local wall-clock time: the POSIX TZ string of
    onvif.timeZone, read by the C library's own rules; without one the
    machine's zone. The process's TZ is switched only for the conversion,
    under a lock (the rig calls nothing else that reads it)."""

    _lock = threading.Lock()  # guards the process's TZ variable while it is switched

    def __init__(self, tz):
        self.tz = tz

    def _in_zone(self, function):
        with self._lock:
            if self.tz is None:
                return function()
            saved = os.environ.get("TZ")
            os.environ["TZ"] = self.tz
            time.tzset()
            try:
                return function()
            finally:
                if saved is None:
                    del os.environ["TZ"]
                else:
                    os.environ["TZ"] = saved
                time.tzset()

    def to_utc(self, text):
        """UTC seconds of a local time "YYYY-MM-DD hh:mm:ss" (a skipped or
        repeated hour as mktime reads it)."""
        try:
            parsed = datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S")
        except (TypeError, ValueError):
            raise DeviceFileError('a recording time %r is not "YYYY-MM-DD hh:mm:ss"' % (text,))
        return self._in_zone(lambda: time.mktime(parsed.timetuple()[:8] + (-1,)))

    def local(self, utc):
        """(struct_time, is DST) of a UTC instant in the device's zone."""
        moment = self._in_zone(lambda: time.localtime(utc))
        return moment, moment.tm_isdst > 0


class Device:
    """One device of a device file, as the rig presents it. Paths are
    resolved against the file's folder; a channel without media of its own
    or of the device shows the fixtures."""

    def __init__(self, path, index=0):
        self.path = os.path.abspath(path)
        with open(self.path, encoding="utf-8") as f:
            data = json.load(f)
        devices = data.get("devices") if isinstance(data, dict) else data
        if not isinstance(devices, list) or not devices:
            raise DeviceFileError("%s holds no list of devices" % path)
        if not 0 <= index < len(devices):
            raise DeviceFileError("%s has no device %d" % (path, index))
        device = devices[index]
        if not isinstance(device, dict):
            raise DeviceFileError("device %d is not an object" % index)
        self.raw = device
        self.user = device.get("user")
        self.password = device.get("password", "")
        if not isinstance(self.user, str) or not isinstance(self.password, str):
            raise DeviceFileError('device %d: "user" and "password" must be texts' % index)
        self.alarm_in_count = _whole(device, "alarmInCount")
        self.alarm_out_count = _whole(device, "alarmOutCount")
        self.device_kind = device.get("deviceKind", 0)
        self.code_page = device.get("codePage", "GBK")
        self.network = device.get("network", {}) or {}
        self.onvif = device.get("onvif", {}) or {}
        if not isinstance(self.onvif, dict) or not isinstance(self.network, dict):
            raise DeviceFileError('device %d: "onvif" and "network" must be objects' % index)
        self.zone = DeviceZone(self.onvif.get("timeZone"))
        if self.zone.tz is not None and not isinstance(self.zone.tz, str):
            raise DeviceFileError('device %d: "onvif.timeZone" must be a text' % index)
        self.channels = self._read_channels(device)
        self.recordings = sorted((r for c in self.channels for r in c.recordings), key=lambda r: (r.start, r.channel))
        self.messages = self._read_messages(device)

    def recording(self, token):
        for recording in self.recordings:
            if recording.token == token:
                return recording
        return None

    def _read_recordings(self, number, own, channel_media):
        listed = own.get("recordings", [])
        if not isinstance(listed, list):
            raise DeviceFileError('channel %d: "recordings" is not a list' % number)
        recordings = []
        for place, entry in enumerate(listed):
            if not isinstance(entry, dict):
                raise DeviceFileError("channel %d: a recording is not an object" % number)
            onvif = entry.get("onvif", {}) or {}
            token = onvif.get("token", "rec-%d-%d" % (number, place)) if isinstance(onvif, dict) else None
            if not isinstance(token, str) or not token:
                raise DeviceFileError('channel %d recording %d: "onvif.token" must be a text' % (number, place))
            start, end = self.zone.to_utc(entry.get("start")), self.zone.to_utc(entry.get("end"))
            if end <= start:
                raise DeviceFileError("channel %d recording %d ends before it starts" % (number, place))
            video, audio = self._media(entry, channel_media)
            record_type = entry.get("type", 1)
            recordings.append(Recording(token, number, start, end, record_type, video, audio,
                                        entry["start"], entry["end"]))
        if len({r.token for r in recordings}) != len(recordings):
            raise DeviceFileError("channel %d: two recordings with one token" % number)
        return sorted(recordings, key=lambda r: r.start)

    def _read_messages(self, device):
        listed = device.get("messages", [])
        if not isinstance(listed, list):
            raise DeviceFileError('"messages" is not a list')
        messages = []
        for entry in listed:
            try:
                messages.append(Message(int(entry["channel"]), int(entry["kind"]), int(entry["status"]),
                                        float(entry["afterSeconds"]),
                                        float(entry["everySeconds"]) if "everySeconds" in entry else None))
            except (KeyError, TypeError, ValueError):
                raise DeviceFileError("a message needs a whole channel, kind and status and afterSeconds")
            if messages[-1].every is not None and messages[-1].every <= 0:
                raise DeviceFileError("a message's everySeconds is more than 0")
        return messages

    def _media(self, owner, fallback):
        video = owner.get("video")
        if video is None:
            return fallback
        base = os.path.dirname(self.path)
        audio = owner.get("audio")
        return (os.path.normpath(os.path.join(base, video)),
                os.path.normpath(os.path.join(base, audio)) if audio else None)

    def _read_channels(self, device):
        listed = device.get("channels", [])
        if not isinstance(listed, list):
            raise DeviceFileError('"channels" is not a list')
        if "channelCount" in device:
            count = _whole(device, "channelCount") + _whole(device, "ipChannelCount")
        else:
            count = len(listed) + _whole(device, "ipChannelCount")
        names = device.get("channelNames", [])
        device_media = self._media(device, (DEFAULT_VIDEO, DEFAULT_AUDIO))
        channels = []
        for number in range(count):
            own = listed[number] if number < len(listed) and isinstance(listed[number], dict) else {}
            name = _channel_name(names[number], self.code_page) if number < len(names) else ""
            video, audio = self._media(own, device_media)
            channel = Channel(number, name or "Channel %d" % (number + 1), video, audio)
            channel.recordings = self._read_recordings(number, own, (video, audio))
            channels.append(channel)
        if len({r.token for c in channels for r in c.recordings}) != sum(len(c.recordings) for c in channels):
            raise DeviceFileError("two recordings of the device share a token")
        return channels


def replay_path(token):
    """The camera's replay mount of a recording: /replay/ and the token with
    every byte outside A-Za-z0-9-._~ as %XX."""
    return "/replay/" + urllib.parse.quote(token, safe="")


def end_after(seconds, name):
    """Ends this process after so many seconds (0: never), so that a rig
    whose test runner was killed before "rig.sh stop" does not run on."""
    if seconds > 0:
        def end():
            print("%s: lifetime of %d s is over" % (name, seconds), flush=True)
            os._exit(0)
        timer = threading.Timer(seconds, end)
        timer.daemon = True
        timer.start()


def free_socket(kind=socket.SOCK_STREAM, address=LOOPBACK, port=0):
    """A socket bound to the loopback address (port 0: one the system picks)."""
    s = socket.socket(socket.AF_INET, kind)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, port))
    return s


def write_ready_file(path, values):
    """Writes the ports as JSON under a temporary name first, so that rig.sh
    never reads half a file."""
    if not path:
        return
    temporary = path + ".part"
    with open(temporary, "w", encoding="utf-8") as f:
        json.dump(values, f)
    os.replace(temporary, path)


def flag(text):
    """A switch value of the control interface or the command line."""
    if text.lower() in ("1", "true", "yes", "on"):
        return True
    if text.lower() in ("0", "false", "no", "off"):
        return False
    raise ValueError("%r is not a switch value (1/0, true/false, on/off)" % text)


class ControlHandler(http.server.BaseHTTPRequestHandler):
    """GET/POST /control/<name>[?key=value...] to the owner's routes: each
    route takes the query as a dict and answers a JSON-able value; a
    ValueError becomes 400 with its text."""

    routes = {}  # (method, name) -> callable(query) ; set by a subclass
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # the rig's logs stay quiet
        pass

    def _answer(self, status, value):
        body = (json.dumps(value, indent=1, ensure_ascii=False) + "\n").encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_control(self, method):
        url = urllib.parse.urlsplit(self.path)
        if not url.path.startswith("/control/"):
            return False
        length = self.headers.get("Content-Length") or "0"
        if not length.isdigit() or int(length) > 65536:
            self.close_connection = True
            self._answer(400, {"error": "a control request carries its values in the query"})
            return True
        self.rfile.read(int(length))
        name = url.path[len("/control/"):]
        route = self.routes.get((method, name))
        if route is None:
            self._answer(404, {"error": "no control %s /control/%s" % (method, name)})
            return True
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        try:
            self._answer(200, route(query))
        except ValueError as e:
            self._answer(400, {"error": str(e)})
        return True

    def do_GET(self):
        if not self.handle_control("GET"):
            self._answer(404, {"error": "not found"})

    def do_POST(self):
        if not self.handle_control("POST"):
            self._answer(404, {"error": "not found"})


def serve_control(routes, sock=None):
    """Runs the control interface on a thread of its own; returns the server
    (its port is server.server_address[1])."""
    handler = type("Control", (ControlHandler,), {"routes": routes})
    server = http.server.ThreadingHTTPServer((LOOPBACK, 0), handler, bind_and_activate=sock is None)
    if sock is not None:
        server.socket.close()
        server.socket = sock
        server.server_address = sock.getsockname()
        sock.listen(16)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, name="control", daemon=True).start()
    return server
