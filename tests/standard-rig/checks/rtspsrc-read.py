#!/usr/bin/python3
"""Reads an RTSP URL with GStreamer's rtspsrc: each video pad through
rtph264depay and h264parse into a caps filter of H.264 704x576, each audio
pad through rtppcmadepay into a caps filter of A-law 8 kHz mono, each into
a fakesink that ends after COUNT buffers. Succeeds when every stream reached
its end within the time; a stream of another kind or size fails the caps
negotiation. This wires the pads itself: gst-launch links several delayed
pads of one rtspsrc unreliably.
  rtspsrc-read.py URL USER PASSWORD tcp|udp COUNT SECONDS"""

import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

BRANCHES = {
    "video": "rtph264depay ! h264parse ! video/x-h264,width=704,height=576",
    "audio": "rtppcmadepay ! audio/x-alaw,rate=8000,channels=1",
}


def main(url, user, password, protocol, count, seconds):
    Gst.init(None)
    pipeline = Gst.Pipeline.new("read")
    source = Gst.ElementFactory.make("rtspsrc")
    source.set_property("location", url)
    source.set_property("user-id", user)
    source.set_property("user-pw", password)
    source.set_property("protocols", protocol)
    pipeline.add(source)
    linked = []

    def pad_added(_source, pad):
        media = pad.get_current_caps().get_structure(0).get_string("media")
        branch = Gst.parse_bin_from_description(
            "%s ! fakesink num-buffers=%d" % (BRANCHES.get(media, "identity"), count), True)
        pipeline.add(branch)
        branch.sync_state_with_parent()
        if pad.link(branch.get_static_pad("sink")) != Gst.PadLinkReturn.OK:
            print("FAILED: the %s pad does not link" % media)
        linked.append(media)

    source.connect("pad-added", pad_added)
    pipeline.set_state(Gst.State.PLAYING)
    bus = pipeline.get_bus()
    message = bus.timed_pop_filtered(seconds * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    pipeline.set_state(Gst.State.NULL)
    if message is None:
        print("FAILED: no end of stream within %d s (streams: %s)" % (seconds, ", ".join(linked)))
        return 1
    if message.type == Gst.MessageType.ERROR:
        error, debug = message.parse_error()
        print("FAILED: %s (%s)" % (error.message, debug))
        return 1
    print("read %d buffers of each stream: %s" % (count, ", ".join(sorted(linked))))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 7:
        raise SystemExit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6])))
