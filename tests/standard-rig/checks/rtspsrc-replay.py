#!/usr/bin/python3
"""Replays a recording with GStreamer's rtspsrc in ONVIF mode (onvif-mode:
Require: onvif-replay, seeks in clock time), in real time (with
onvif-rate-control false, Rate-Control: no, rtspsrc loses the start of what
arrives in a burst before it has taken in the PLAY answer, now and then the
whole video: not used). With SEEK "-" it plays the recording from its
start; with a UTC time (YYYYmmddTHHMMSSZ), once each stream has a frame, it
seeks to that time (a flushing seek in nanoseconds since 1900). Each video
pad goes through rtponvifparse (which ends the stream at the replay
extension's T flag), rtph264depay and h264parse into a caps filter of H.264
704x576, each audio pad through rtponvifparse and rtppcmadepay into one of
A-law 8 kHz. It reads the extension's NTP time of each RTP packet (after
the seek) and succeeds when each stream ends, with FRAMES frames (distinct
times) from FIRST to LAST. rtspsrc drops the first RTP packets of each
stream that arrive before its jitter buffer has a time for them: a stream
may begin one 40 ms frame later.
  rtspsrc-replay.py URL USER PASSWORD SEEK STREAMS FRAMES FIRST LAST SECONDS
STREAMS is "video" or "video,audio"."""

import calendar
import sys
import threading
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtp", "1.0")
from gi.repository import Gst, GstRtp  # noqa: E402

NTP_UNIX = 2208988800
BRANCHES = {
    "video": "rtponvifparse ! rtph264depay ! h264parse ! video/x-h264,width=704,height=576 ! fakesink",
    "audio": "rtponvifparse ! rtppcmadepay ! audio/x-alaw,rate=8000,channels=1 ! fakesink",
}


def ntp_of(buf):
    """UTC seconds of an RTP buffer's ONVIF replay extension, or None."""
    ok, rtp = GstRtp.RTPBuffer.map(buf, Gst.MapFlags.READ)
    if not ok:
        return None
    try:
        data, bits = rtp.get_extension_data()
        data = data.get_data() if data is not None else b""
        if bits != 0xABAC or len(data) < 12:
            return None
        return int.from_bytes(data[:8], "big") / 2 ** 32 - NTP_UNIX
    finally:
        rtp.unmap()


def clock_text(seconds):
    """YYYYmmddTHHMMSS[.mmm]Z of UTC seconds (to the millisecond)."""
    millis = int(round(seconds * 1000))
    text = time.strftime("%Y%m%dT%H%M%S", time.gmtime(millis // 1000))
    return text + (".%03dZ" % (millis % 1000) if millis % 1000 else "Z")


def main(url, user, password, seek, streams, frames, first, last, seconds):
    Gst.init(None)
    pipeline = Gst.Pipeline.new("replay")
    source = Gst.ElementFactory.make("rtspsrc")
    for key, value in (("location", url), ("user-id", user), ("user-pw", password), ("protocols", "tcp"),
                       ("onvif-mode", True)):
        source.set_property(key, value)
    pipeline.add(source)
    lock = threading.Lock()  # guards the times against the streaming threads
    times = {}
    started = threading.Event()

    def pad_added(_source, pad):
        media = pad.get_current_caps().get_structure(0).get_string("media")
        branch = Gst.parse_bin_from_description(BRANCHES.get(media, "fakesink"), True)
        pipeline.add(branch)
        branch.sync_state_with_parent()
        with lock:
            times[media] = []

        def rtp_packet(_pad, info):
            ntp = ntp_of(info.get_buffer())
            with lock:
                if ntp is not None and (not times[media] or times[media][-1] != ntp):
                    times[media].append(ntp)
                if all(times.get(m) for m in streams.split(",")):
                    started.set()
            return Gst.PadProbeReturn.OK

        pad.add_probe(Gst.PadProbeType.BUFFER, rtp_packet)
        if pad.link(branch.get_static_pad("sink")) != Gst.PadLinkReturn.OK:
            print("FAILED: the %s pad does not link" % media)

    source.connect("pad-added", pad_added)
    bus = pipeline.get_bus()
    pipeline.set_state(Gst.State.PLAYING)
    if seek != "-":
        if not started.wait(seconds):
            print("FAILED: no frame within %d s" % seconds)
            pipeline.set_state(Gst.State.NULL)
            return 1
        utc = calendar.timegm(time.strptime(seek, "%Y%m%dT%H%M%SZ"))
        with lock:
            for kept in times.values():
                kept.clear()
        # To rtspsrc itself: through the pipeline each of its pads would ask for a seek of its own.
        if not source.send_event(Gst.Event.new_seek(1.0, Gst.Format.TIME, Gst.SeekFlags.FLUSH, Gst.SeekType.SET,
                                                    int((utc + NTP_UNIX) * Gst.SECOND), Gst.SeekType.NONE, -1)):
            print("FAILED: the seek to %s was refused" % seek)
            pipeline.set_state(Gst.State.NULL)
            return 1
        with lock:  # what came before the seek took effect
            for kept in times.values():
                kept[:] = [t for t in kept if t >= utc]
    message = bus.timed_pop_filtered(seconds * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    pipeline.set_state(Gst.State.NULL)
    if message is None:
        print("FAILED: no end of stream within %d s" % seconds)
        return 1
    if message.type == Gst.MessageType.ERROR:
        error, debug = message.parse_error()
        print("FAILED: %s (%s)" % (error.message, debug))
        return 1
    found = {k: (len(v), clock_text(v[0]) if v else None, clock_text(v[-1]) if v else None)
             for k, v in sorted(times.items())}
    late_first = clock_text(calendar.timegm(time.strptime(first, "%Y%m%dT%H%M%SZ")) + 0.04)
    good = {(frames, first, last), (frames - 1, late_first, last)}
    if sorted(found) != sorted(streams.split(",")) or any(f not in good for f in found.values()):
        print("FAILED: streams (frames, first, last) %s, expected %s for %s" % (found, (frames, first, last), streams))
        return 1
    print("rtspsrc replayed %s" % ", ".join("%s: %d frames %s to %s" % ((k,) + found[k]) for k in found))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 10:
        raise SystemExit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6]),
                  sys.argv[7], sys.argv[8], int(sys.argv[9])))
