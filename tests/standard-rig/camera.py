#!/usr/bin/python3
"""Test camera: an RTSP server on 127.0.0.1 that shows each channel of a
device file live (H.264 and PCMA, the fixtures looped), with optional digest
authentication and fault switches that a test flips over HTTP.

Clients reach the RTSP server through a small TCP relay in this process, so
that the faults act on the connection itself: "drop" closes every client
connection, "stall" stops moving bytes in both directions (the camera stops
answering, its sockets stay open), "refuse" closes each new connection at
once. The session timeout that new sessions get is a switch too; a session
that no request names for that long is removed, as a camera does (the
server alone keeps a session alive while its TCP connection is open)."""

import argparse
import random
import socket
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtsp, GstRtspServer  # noqa: E402

import replay  # noqa: E402
import rigcommon  # noqa: E402

FRAME_NS = 40 * Gst.MSECOND  # 25 pictures a second
AUDIO_BYTES_PER_FRAME = 320  # 40 ms of 8 kHz A-law
DEFAULT_MAX_SCALE = 16  # the fastest replay a PLAY's Scale may ask for (2^4: the interface's fastest)


def nal_units(data):
    """The NAL units of an Annex B byte stream, without their start codes."""
    starts = []
    i = data.find(b"\0\0\1")
    while i >= 0:
        starts.append(i + 3)
        i = data.find(b"\0\0\1", i + 3)
    units = []
    for n, start in enumerate(starts):
        end = starts[n + 1] - 3 if n + 1 < len(starts) else len(data)
        while end > start and data[end - 1] == 0:  # zero_byte of the next start code
            end -= 1
        units.append(data[start:end])
    return [u for u in units if u]


def pictures(path):
    """The file cut into pictures, each with 4-byte start codes: an I frame
    carries the parameter sets before its IDR slices. Pictures before the
    first IDR are left out. Returns [(bytes, is_idr)]."""
    with open(path, "rb") as f:
        units = nal_units(f.read())
    result, current, has_slice, seen_idr = [], [], False, False

    def flush():
        nonlocal current, has_slice, seen_idr
        if has_slice:
            idr = any(u[0] & 0x1F == 5 for u in current)
            seen_idr = seen_idr or idr
            if seen_idr:
                result.append((b"".join(b"\0\0\0\1" + u for u in current), idr))
            current, has_slice = [], False

    for unit in units:
        kind = unit[0] & 0x1F
        if kind in (1, 5):
            first_in_picture = len(unit) > 1 and unit[1] & 0x80  # first_mb_in_slice == 0
            if has_slice and first_in_picture:
                flush()
            current.append(unit)
            has_slice = True
        else:
            if kind in (6, 7, 8, 9) and has_slice:
                flush()
            current.append(unit)
    flush()
    if not result:
        raise SystemExit("camera: %s has no IDR picture" % path)
    return result


class Origin:
    """The running time of a media's first buffer, shared by its feeders
    so that video and audio start together."""

    def __init__(self):
        self.lock = threading.Lock()  # guards the origin against the two feeders' threads
        self.time = None

    def get(self, now):
        with self.lock:
            if self.time is None:
                self.time = now
            return self.time


class Feeder:
    """Feeds one live appsrc of one media: pictures or audio chunks, looped,
    each pushed when its time has come on the pipeline clock (40 ms apart),
    time-stamped in running time."""

    def __init__(self, units, origin):
        self.units = units  # [(bytes, is_key)]
        self.origin = origin
        self.index = 0

    def need_data(self, appsrc, _length):
        clock, base = appsrc.get_clock(), appsrc.get_base_time()
        if clock is None:
            return
        pts = self.origin.get(clock.get_time() - base) + self.index * FRAME_NS
        wait = base + pts - clock.get_time()
        if wait > 0:
            time.sleep(wait / Gst.SECOND)  # the camera's pace: the buffer is due then
        data, key = self.units[self.index % len(self.units)]
        buf = Gst.Buffer.new_wrapped(data)
        buf.pts = buf.dts = pts
        buf.duration = FRAME_NS
        if not key:
            buf.set_flags(Gst.BufferFlags.DELTA_UNIT)
        self.index += 1
        appsrc.emit("push-buffer", buf)


class MediaCache:
    """Pictures and audio chunks of each media file, read once."""

    def __init__(self):
        self.lock = threading.Lock()  # guards the cache against media made on several threads
        self.items = {}

    def video(self, path):
        with self.lock:
            if ("v", path) not in self.items:
                self.items[("v", path)] = pictures(path)
            return self.items[("v", path)]

    def audio(self, path):
        with self.lock:
            if ("a", path) not in self.items:
                with open(path, "rb") as f:
                    data = f.read()
                usable = len(data) - len(data) % AUDIO_BYTES_PER_FRAME
                if usable == 0:
                    raise SystemExit("camera: %s holds less than 40 ms of audio" % path)
                self.items[("a", path)] = [(data[i:i + AUDIO_BYTES_PER_FRAME], True)
                                           for i in range(0, usable, AUDIO_BYTES_PER_FRAME)]
            return self.items[("a", path)]


def loopback_port_pool():
    """UDP ports for clients that take the media over UDP, on 127.0.0.1
    (without a pool the server binds them to every address). A range of
    its own at a random place keeps concurrent cameras apart; a port in use
    is skipped."""
    base = 20000 + 2 * random.randrange(19000)
    pool = GstRtspServer.RTSPAddressPool()
    pool.add_range(rigcommon.LOOPBACK, rigcommon.LOOPBACK, base, base + 1999, 0)
    return pool


def live_factory(channel, media, pool, shared):
    """A factory whose every client gets its own pipeline from the first
    picture on (so a client sees the fixture's frames in order); shared:
    one running pipeline for all clients of the mount, which join it where
    it is (a camera's live view; far less CPU for many clients)."""
    launch = ("( appsrc name=vsrc is-live=true format=time caps=video/x-h264,stream-format=byte-stream,"
              "alignment=au,framerate=25/1 ! rtph264pay name=pay0 pt=96 ")
    if channel.audio:
        launch += ("appsrc name=asrc is-live=true format=time caps=audio/x-alaw,rate=8000,channels=1 "
                   "! rtppcmapay name=pay1 pt=8 ")
    launch += ")"
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(launch)
    factory.set_shared(shared)
    factory.set_address_pool(pool)
    factory.add_role_from_structure(Gst.Structure.from_string(
        "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true")[0])

    def configure(_factory, rtsp_media):
        element = rtsp_media.get_element()
        origin = Origin()
        vsrc = element.get_by_name("vsrc")
        vsrc.connect("need-data", Feeder(media.video(channel.video), origin).need_data)
        if channel.audio:
            asrc = element.get_by_name("asrc")
            asrc.connect("need-data", Feeder(media.audio(channel.audio), origin).need_data)

    factory.connect("media-configure", configure)
    return factory


class Relay:
    """Moves bytes between each client and the RTSP server; the fault
    switches act here."""

    def __init__(self, listener, server_port):
        self.listener = listener
        self.server_port = server_port
        self.cond = threading.Condition()  # guards the switches and the pair set; wakes stalled pumps
        self.stalled = False
        self.refusing = False
        self.pairs = set()

    def start(self):
        self.listener.listen(64)
        threading.Thread(target=self._accept, name="relay", daemon=True).start()

    def _accept(self):
        while True:
            client, _ = self.listener.accept()
            with self.cond:
                refusing = self.refusing
            if refusing:
                client.close()
                continue
            try:
                upstream = socket.create_connection((rigcommon.LOOPBACK, self.server_port), timeout=5)
                upstream.settimeout(None)
            except OSError:
                client.close()
                continue
            pair = (client, upstream)
            with self.cond:
                self.pairs.add(pair)
            for src, dst in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pump, args=(src, dst, pair), daemon=True).start()

    def _pump(self, src, dst, pair):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                with self.cond:
                    while self.stalled and pair in self.pairs:
                        self.cond.wait()
                    if pair not in self.pairs:
                        break
                dst.sendall(data)
        except OSError:
            pass
        self._close(pair)

    def _close(self, pair):
        with self.cond:
            self.pairs.discard(pair)
            self.cond.notify_all()
        for s in pair:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def drop(self):
        with self.cond:
            pairs = list(self.pairs)
        for pair in pairs:
            self._close(pair)
        return len(pairs)

    def set(self, stalled=None, refusing=None):
        with self.cond:
            if stalled is not None:
                self.stalled = stalled
            if refusing is not None:
                self.refusing = refusing
            self.cond.notify_all()

    def connections(self):
        with self.cond:
            return len(self.pairs)


MAIN_LOOP_RUNS = threading.Event()


def in_main_loop(function):
    """Runs function on the GLib main loop (where the RTSP server's objects
    live) and returns its result to the calling control thread; before the
    loop runs, at once."""
    if not MAIN_LOOP_RUNS.is_set():
        return function()
    done = threading.Event()
    result = []

    def call():
        result.append(function())
        done.set()
        return False

    GLib.idle_add(call)
    if not done.wait(10):
        raise ValueError("the camera's main loop did not answer")
    return result[0]


class Camera:
    def __init__(self, args):
        self.device = rigcommon.Device(args.device_file, args.device_index)
        self.session_timeout = args.session_timeout
        self.shared = args.shared
        self.sessions_started = 0
        self.sessions = {}  # session id -> [session, last request, timeout]; main loop only
        self.server = GstRtspServer.RTSPOnvifServer()
        self.server.set_address(rigcommon.LOOPBACK)
        self.server.set_service("0")
        media = MediaCache()
        pool = loopback_port_pool()
        mounts = self.server.get_mount_points()
        for channel in self.device.channels:
            media.video(channel.video)  # a bad file stops the start, not the first client
            if channel.audio:
                media.audio(channel.audio)
            for stream in ("main", "sub"):
                mounts.add_factory("/ch%d/%s" % (channel.number, stream), live_factory(channel, media, pool, args.shared))
        for recording in self.device.recordings:
            media.video(recording.video)
            if recording.audio:
                media.audio(recording.audio)
        self.replay = replay.ReplayMounts(self.device, media, pool, DEFAULT_MAX_SCALE)
        self.replay.mount(mounts)
        self.auth = GstRtspServer.RTSPAuth()
        self.auth.set_supported_methods(GstRtsp.RTSPAuthMethod.DIGEST)
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        self.auth.add_digest(self.device.user, self.device.password, token)
        self.auth_on = args.auth
        if self.auth_on:
            self.server.set_auth(self.auth)
        self.server.connect("client-connected", self._client_connected)
        self.relay = None if args.direct else Relay(rigcommon.free_socket(), 0)

    REQUEST_SIGNALS = ("options-request", "describe-request", "setup-request", "play-request",
                       "pause-request", "get-parameter-request", "set-parameter-request",
                       "teardown-request")

    def _client_connected(self, _server, client):
        self.replay.connect_client(client)
        client.connect("new-session", self._new_session)
        for signal in self.REQUEST_SIGNALS:
            client.connect(signal, self._request)

    def _new_session(self, _client, session):
        session.set_timeout(self.session_timeout)
        session.props.extra_timeout = 0
        self.sessions[session.get_sessionid()] = [session, time.monotonic(), self.session_timeout]
        self.sessions_started += 1

    def _request(self, _client, context):
        """A request naming a session (its Session header) keeps it alive."""
        result, value = context.request.get_header(GstRtsp.RTSPHeaderField.SESSION, 0)
        if result == GstRtsp.RTSPResult.OK and value:
            entry = self.sessions.get(value.split(";", 1)[0].strip())
            if entry is not None:
                entry[1] = time.monotonic()

    def _expire_sessions(self):
        """Removes the sessions that no request has named for their timeout.
        The server itself never expires a session whose TCP connection is
        open; a camera does, and clients must send keep-alives for that."""
        pool = self.server.get_session_pool()
        now = time.monotonic()
        for sessionid, (session, last, timeout) in list(self.sessions.items()):
            if pool.find(sessionid) is None:
                del self.sessions[sessionid]
            elif now - last > timeout:
                del self.sessions[sessionid]
                pool.remove(session)
        pool.cleanup()
        return True

    def state(self, _query=None):
        relay = self.relay
        return {"stall": relay.stalled if relay else False, "refuse": relay.refusing if relay else False,
                "direct": relay is None, "shared": self.shared, "auth": self.auth_on, "session_timeout": self.session_timeout,
                "connections": relay.connections() if relay else None,
                "sessions": in_main_loop(lambda: self.server.get_session_pool().get_n_sessions()),
                "sessions_started": self.sessions_started, "max_scale": self.replay.max_scale,
                "ignore_rate_control": self.replay.ignore_rate_control,
                "replays": self.replay.pipelines()}

    def set(self, query):
        stalled = rigcommon.flag(query["stall"]) if "stall" in query else None
        refusing = rigcommon.flag(query["refuse"]) if "refuse" in query else None
        auth = rigcommon.flag(query["auth"]) if "auth" in query else None
        max_scale = None
        if "max_scale" in query:
            try:
                max_scale = float(query["max_scale"])
            except ValueError:
                max_scale = 0
            if not max_scale > 0:
                raise ValueError("max_scale is a number above 0")
        timeout = None
        if "session_timeout" in query:
            timeout = int(query["session_timeout"])
            if timeout < 1:
                raise ValueError("session_timeout must be 1 s or more")
        ignore = rigcommon.flag(query["ignore_rate_control"]) if "ignore_rate_control" in query else None
        unknown = set(query) - {"stall", "refuse", "auth", "session_timeout", "max_scale", "ignore_rate_control"}
        if unknown:
            raise ValueError("unknown switch(es): %s" % ", ".join(sorted(unknown)))
        if self.relay is None and (stalled or refusing):
            raise ValueError("stall and refuse need the relay (the camera runs with --direct)")
        if self.relay is not None:
            self.relay.set(stalled, refusing)
        if timeout is not None:
            self.session_timeout = timeout
        if max_scale is not None:
            self.replay.max_scale = max_scale
        if ignore is not None:
            self.replay.ignore_rate_control = ignore
        if auth is not None:
            self.auth_on = auth
            in_main_loop(lambda: self.server.set_auth(self.auth if auth else None))
        return self.state()

    def drop(self, _query):
        if self.relay is not None:
            return {"dropped": self.relay.drop()}

        def close_all():
            clients = self.server.client_filter(None)
            for client in clients:
                client.close()
            return len(clients)

        return {"dropped": in_main_loop(close_all)}

    def run(self, ready_file):
        self.server.attach(None)
        rtsp_port = self.server.get_bound_port()
        if self.relay is not None:
            self.relay.server_port = rtsp_port
            self.relay.start()
            rtsp_port = self.relay.listener.getsockname()[1]
        control = rigcommon.serve_control({
            ("GET", "state"): self.state,
            ("POST", "set"): self.set,
            ("POST", "drop"): self.drop,
        })
        GLib.timeout_add(250, self._expire_sessions)
        rigcommon.write_ready_file(ready_file, {
            "rtsp_port": rtsp_port, "control_port": control.server_address[1]})
        print("camera: rtsp://%s:%d/ch0/main, control http://%s:%d/control/"
              % (rigcommon.LOOPBACK, rtsp_port, rigcommon.LOOPBACK, control.server_address[1]),
              flush=True)
        GLib.idle_add(lambda: MAIN_LOOP_RUNS.set() or False)
        GLib.MainLoop().run()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--device-file", required=True)
    parser.add_argument("--device-index", type=int, default=0)
    parser.add_argument("--auth", action="store_true", help="digest authentication with the device's user")
    parser.add_argument("--session-timeout", type=int, default=60, help="seconds (default 60)")
    parser.add_argument("--shared", action="store_true",
                        help="one pipeline per mount for all its clients, which join it live")
    parser.add_argument("--direct", action="store_true",
                        help="clients reach the RTSP server without the relay (less CPU; no stall or refuse)")
    parser.add_argument("--set", action="append", default=[], metavar="SWITCH=VALUE",
                        help="a switch, as POST /control/set takes it")
    parser.add_argument("--lifetime", type=int, default=0, help="seconds after which the process ends (0: never)")
    parser.add_argument("--ready-file", help="written with the ports once the camera answers")
    args = parser.parse_args()
    rigcommon.end_after(args.lifetime, "camera")
    Gst.init(None)
    try:
        camera = Camera(args)
        camera.set(dict(s.split("=", 1) if "=" in s else (s, "1") for s in args.set))
    except (OSError, ValueError, rigcommon.DeviceFileError) as e:
        print("camera: %s" % e, file=sys.stderr)
        return 1
    camera.run(args.ready_file)
    return 0


if __name__ == "__main__":
    sys.exit(main())
