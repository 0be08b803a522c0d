"""The test camera's replay mounts: one /replay/<token> a recording, on the
RTSP server's ONVIF classes. The recording's wall-clock span [start, end) is
mapped onto the clip of its media (looped as often as the span needs), one
picture and 40 ms of audio every 40 ms from the span's start. Media times
are nanoseconds since 1900 (the NTP epoch, the base of the server's
`Range: clock=` times), so a seek in clock time is a seek in media time and
rtponviftimestamp, with an NTP offset of 0, writes the ONVIF replay header
extension (NTP time of the frame, C/E/D/T flags) from the stream time.

Before the server sees a PLAY, its Range is checked against the span: no
overlap answers 457 (an npt range counts from the span's start). A Scale
outside (0, max_scale] answers 456. A seek goes on from the picture with an
IDR at or before its start (from the 40 ms chunk at or before it for audio;
a start before the span: from the span's start; a time before 1970, an npt
time, counts from the span's start): the segment starts there. The
source's segment is the span's until the first seek, so a PLAY without a
Range plays from the span's start."""

import calendar
import re
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstApp", "1.0")
gi.require_version("GstRtsp", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import Gst, GstApp, GstRtsp, GstRtspServer  # noqa: E402

import rigcommon  # noqa: E402

FRAME_NS = 40 * Gst.MSECOND
NTP_TO_UNIX_S = 2208988800  # seconds from 1900 to 1970
QUEUE_BYTES = 256 * 1024  # what an appsrc holds before need-data pauses (its pushes block)


def clock_ns(unix_seconds):
    """Media time (ns since 1900) of a UTC instant."""
    return int(round((unix_seconds + NTP_TO_UNIX_S) * Gst.SECOND))


def parse_clock(text):
    """UTC seconds of an RTSP clock time (YYYYMMDDThhmmss[.fraction]Z), or None."""
    match = re.match(r"^(\d{4})(\d\d)(\d\d)T(\d\d)(\d\d)(\d\d)(\.\d+)?Z$", text.strip())
    if match is None:
        return None
    fields = [int(v) for v in match.groups()[:6]]
    try:
        whole = calendar.timegm(tuple(fields) + (0, 0, 0))
    except (ValueError, OverflowError):
        return None
    return whole + (float(match.group(7)) if match.group(7) else 0.0)


class ReplayFeeder:
    """Feeds one appsrc of one replay: the units of the clip (pictures or
    40 ms audio chunks, (bytes, is_key)) looped over the recording's span,
    from the unit a seek snapped to up to the seek's stop or the span's end,
    then the end of stream. The sinks pace the data (or not, with
    Rate-Control: no)."""

    def __init__(self, units, start_ns, end_ns):
        self.units = units
        self.start_ns = start_ns
        self.count = -(-(end_ns - start_ns) // FRAME_NS)  # units in the span
        self.lock = threading.Lock()  # guards the position against the seek and the streaming thread
        self.index = 0
        self.stop = self.count
        self.ended = False
        self.origin = start_ns  # where the segment starts
        self.scale = 1.0  # the segment's applied rate: media time per second sent

    def key_at_or_before(self, ns):
        """The unit index of the key unit at or before a media time."""
        index = max(0, min(self.count - 1, (ns - self.start_ns) // FRAME_NS))
        while index > 0 and not self.units[index % len(self.units)][1]:
            index -= 1
        return index

    def snap(self, start_ns, stop_ns, scale):
        """(start, stop) of a seek: its start moved to its key unit, its stop
        and scale kept. A time before 1970 can only be an npt time: it
        counts from the span's start."""
        if 0 <= start_ns < NTP_TO_UNIX_S * Gst.SECOND:
            start_ns += self.start_ns
            if stop_ns is not None and 0 <= stop_ns < NTP_TO_UNIX_S * Gst.SECOND:
                stop_ns += self.start_ns
        with self.lock:
            index = self.key_at_or_before(start_ns)
            self.stop = self.count
            if stop_ns is not None and stop_ns >= 0:
                self.stop = max(index + 1, min(self.count, -(-(stop_ns - self.start_ns) // FRAME_NS)))
            self.origin = self.start_ns + index * FRAME_NS
            self.scale = scale
            return self.origin, stop_ns

    def seek_data(self, _appsrc, offset):
        with self.lock:
            self.index = max(0, min(self.count, (offset - self.start_ns) // FRAME_NS))
            self.ended = False
        return True

    def need_data(self, appsrc, _length):
        """The next unit, in a sample of the segment in force: it starts at
        the seek's key unit, and with a scale of s its buffers are s times
        closer than their media times (applied rate s: the sinks send s
        seconds of the recording a second, the stream time stays the
        recording's time)."""
        with self.lock:
            if self.ended:
                return
            if self.index >= self.stop:
                self.ended = True
                appsrc.end_of_stream()
                return
            data, key = self.units[self.index % len(self.units)]
            media_ns = self.start_ns + self.index * FRAME_NS
            self.index += 1
            origin, scale, stop = self.origin, self.scale, self.start_ns + self.stop * FRAME_NS
        buf = Gst.Buffer.new_wrapped(data)
        buf.pts = buf.dts = origin + int((media_ns - origin) / scale)
        buf.duration = int(FRAME_NS / scale)
        if not key:
            buf.set_flags(Gst.BufferFlags.DELTA_UNIT)
        segment = Gst.Segment()
        segment.init(Gst.Format.TIME)
        segment.do_seek(1.0, Gst.Format.TIME, Gst.SeekFlags.NONE, Gst.SeekType.SET, origin,
                        Gst.SeekType.SET, origin + int((stop - origin) / scale))
        segment.applied_rate = scale
        segment.time = origin
        appsrc.emit("push-sample", Gst.Sample.new(buf, appsrc.get_property("caps"), segment, None))


def snap_seeks(appsrc, feeder):
    """Seeks that reach the appsrc go on from the key unit at or before their
    start: the seek is replaced by one from there (so no buffer comes before
    the segment's start, which the ONVIF time stamps need), at rate 1: the
    feeder applies the seek's rate to its segment as the applied rate, which
    the server answers as the Scale."""
    def probe(_pad, info):
        event = info.get_event()
        if event is None or event.type != Gst.EventType.SEEK:
            return Gst.PadProbeReturn.OK
        rate, fmt, flags, start_type, start, stop_type, stop = event.parse_seek()
        if fmt != Gst.Format.TIME or start_type != Gst.SeekType.SET:
            return Gst.PadProbeReturn.OK
        snapped, stop = feeder.snap(start, stop if stop_type == Gst.SeekType.SET else None, rate)
        replaced = Gst.Event.new_seek(1.0, fmt, flags, Gst.SeekType.SET, snapped, stop_type,
                                      stop if stop is not None else -1)
        replaced.set_seqnum(event.get_seqnum())
        appsrc.send_event(replaced)
        return Gst.PadProbeReturn.DROP

    appsrc.get_static_pad("src").add_probe(Gst.PadProbeType.EVENT_UPSTREAM, probe)


def payloader_bin(name, payloader):
    """A bin named payN: payloader ! rtponviftimestamp (the replay header
    extension on every packet, E at the end of a section, T at the end)."""
    pay_bin = Gst.Bin.new(name)
    pay = Gst.ElementFactory.make(payloader)
    stamp = Gst.ElementFactory.make("rtponviftimestamp")
    stamp.set_property("ntp-offset", 0)
    stamp.set_property("set-e-bit", True)
    stamp.set_property("set-t-bit", True)
    stamp.set_property("drop-out-of-segment", False)
    for element in (pay, stamp):
        pay_bin.add(element)
    pay.link(stamp)
    pay_bin.add_pad(Gst.GhostPad.new("sink", pay.get_static_pad("sink")))
    pay_bin.add_pad(Gst.GhostPad.new("src", stamp.get_static_pad("src")))
    return pay_bin, pay


class ReplayFactory(GstRtspServer.RTSPOnvifMediaFactory):
    """A recording's mount: each client its own pipeline of the recording."""

    def __init__(self, recording, media):
        super().__init__()
        self.recording = recording
        self.media = media  # the camera's MediaCache
        self.start_ns, self.end_ns = clock_ns(recording.start), clock_ns(recording.end)
        self.lock = threading.Lock()  # guards the feeders of the pipelines made on several threads
        self.feeders = {}  # pipeline bin name -> [ReplayFeeder]
        self.made = 0

    def do_create_element(self, _url):
        with self.lock:
            self.made += 1
            name = "replay-%d" % self.made
        pipeline = Gst.Bin.new(name)
        feeders = []
        streams = [("video/x-h264,stream-format=byte-stream,alignment=au,framerate=25/1", "rtph264pay", 96,
                    self.media.video(self.recording.video))]
        if self.recording.audio:
            streams.append(("audio/x-alaw,rate=8000,channels=1", "rtppcmapay", 8,
                            self.media.audio(self.recording.audio)))
        for number, (caps, payloader, pt, units) in enumerate(streams):
            appsrc = Gst.ElementFactory.make("appsrc")
            appsrc.set_property("caps", Gst.Caps.from_string(caps))
            appsrc.set_property("format", Gst.Format.TIME)
            appsrc.set_property("stream-type", GstApp.AppStreamType.SEEKABLE)
            appsrc.set_property("duration", self.end_ns)
            appsrc.set_property("block", True)
            appsrc.set_property("max-bytes", QUEUE_BYTES)
            appsrc.set_property("handle-segment-change", True)
            feeder = ReplayFeeder(units, self.start_ns, self.end_ns)
            appsrc.connect("need-data", feeder.need_data)
            appsrc.connect("seek-data", feeder.seek_data)
            snap_seeks(appsrc, feeder)
            pay_bin, pay = payloader_bin("pay%d" % number, payloader)
            pay.set_property("pt", pt)
            pipeline.add(appsrc)
            pipeline.add(pay_bin)
            appsrc.link(pay_bin)
            feeders.append(feeder)
        with self.lock:
            self.feeders[name] = feeders
        return pipeline

    def forget(self, name):
        with self.lock:
            self.feeders.pop(name, None)


def header(message, field):
    result, value = message.get_header(field, 0)
    return value if result == GstRtsp.RTSPResult.OK else None


class ReplayMounts:
    """The replay factories of a camera and the check of each PLAY on them."""

    def __init__(self, device, media, pool, max_scale):
        self.factories = {}  # mount path -> ReplayFactory
        self.max_scale = max_scale
        self.ignore_rate_control = False  # a device that replays in real time whatever Rate-Control says
        for recording in device.recordings:
            factory = ReplayFactory(recording, media)
            factory.set_media_gtype(GstRtspServer.RTSPOnvifMedia.__gtype__)
            factory.set_replay_support(True)
            factory.set_shared(False)
            factory.set_address_pool(pool)
            factory.add_role_from_structure(Gst.Structure.from_string(
                "user, media.factory.access=(boolean)true, media.factory.construct=(boolean)true")[0])
            factory.connect("media-configure", self._configured)
            self.factories[rigcommon.replay_path(recording.token)] = factory

    def _configured(self, factory, media):
        name = media.get_element().get_name()
        media.connect("unprepared", lambda _media: factory.forget(name))

    def pipelines(self):
        """The replay pipelines that exist now (one a client's media)."""
        count = 0
        for factory in self.factories.values():
            with factory.lock:
                count += len(factory.feeders)
        return count

    def mount(self, mounts):
        for path, factory in self.factories.items():
            mounts.add_factory(path, factory)

    def connect_client(self, client):
        client.connect("pre-play-request", self._pre_play)
        client.connect("play-request", self._played)

    def _played(self, _client, context):
        """With ignore_rate_control, a replay paces itself after all (the
        server has set the sinks as the request asked, and answered)."""
        if self.ignore_rate_control and self._factory_of(context) is not None and context.media is not None:
            context.media.set_rate_control(True)

    def _factory_of(self, context):
        path = context.uri.abspath if context.uri is not None else None
        for mount, factory in self.factories.items():
            if path == mount or (path or "").startswith(mount + "/"):
                return factory
        return None

    def _pre_play(self, _client, context):
        """Checks a PLAY on a replay mount before the server acts on it."""
        factory = self._factory_of(context)
        if factory is None:
            return GstRtsp.RTSPStatusCode.OK
        request = context.request
        scale = header(request, GstRtsp.RTSPHeaderField.SCALE)
        if scale is not None:
            try:
                value = float(scale)
            except ValueError:
                value = 0
            if not 0 < value <= self.max_scale:
                return GstRtsp.RTSPStatusCode.HEADER_FIELD_NOT_VALID_FOR_RESOURCE
        recording = factory.recording
        text = header(request, GstRtsp.RTSPHeaderField.RANGE)
        if text is None and scale is None:
            return GstRtsp.RTSPStatusCode.OK
        if context.sessmedia is not None and \
                context.sessmedia.get_rtsp_state() == GstRtsp.RTSPState.PLAYING:
            # A seek of a playing session: paused first, so that the answer goes
            # before the new media (clients drop media that comes before it).
            context.sessmedia.set_state(Gst.State.PAUSED)
        if text is None:
            return GstRtsp.RTSPStatusCode.OK
        span = self._requested_span(text, recording)
        if span is None:
            return GstRtsp.RTSPStatusCode.BAD_REQUEST
        begin, end = span
        if begin >= recording.end or (end is not None and end <= recording.start) or \
                (end is not None and end <= begin):
            return GstRtsp.RTSPStatusCode.INVALID_RANGE
        return GstRtsp.RTSPStatusCode.OK

    @staticmethod
    def _requested_span(text, recording):
        """(begin, end or None) in UTC seconds of a clock or npt Range."""
        unit, _, value = text.split(";", 1)[0].strip().partition("=")
        first, _, second = value.partition("-")
        if unit == "clock":
            begin = parse_clock(first)
            end = parse_clock(second) if second.strip() else None
            if begin is None or (second.strip() and end is None):
                return None
            return begin, end
        if unit == "npt":
            try:
                begin = 0.0 if first.strip() in ("", "now") else float(first)
                end = float(second) if second.strip() else None
            except ValueError:
                return None
            return recording.start + begin, recording.start + end if end is not None else None
        return None
