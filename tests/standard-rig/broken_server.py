#!/usr/bin/python3
"""Broken servers for the hostile-peer tests: one mode a process, on a free
port of 127.0.0.1, printed as the first line on standard output (and
written to --ready-file as {"port": P}). Each connection gets the broken
answer; the process serves until it is stopped, and gives up a connection
after --limit seconds (default 600) so that nothing runs forever.

HTTP modes answer any request (SOAP or not) after reading its head and body:
  http-header-endless   a status line, then header lines forever, never the blank line
  http-body-100mb       Content-Length: 104857600 and that many bytes of XML-like filler
  http-body-drip        a SOAP answer of 400 bytes sent one byte a second
  http-length-long      Content-Length: 2000, a 300-byte SOAP answer, then the connection closes
  http-length-short     Content-Length: 100, then the whole 300-byte answer (the rest lies
                        where the next answer would start); the connection stays open
  http-length-bad       Content-Length: -5 (and a second, different Content-Length header)

RTSP modes answer OPTIONS, DESCRIBE (one H.264 track with the fixture's
parameter sets), SETUP (TCP interleaved 0-1 only), PLAY, GET_PARAMETER and
TEARDOWN, then stream the H.264 fixture at 25 pictures a second over
interleaved channel 0, broken as the mode says:
  rtsp-close-mid-frame  five pictures, then an interleaved frame header announcing 1400 bytes,
                        700 of them, and the connection closes
  rtsp-fua-out-of-order every second picture's FU-A fragments are sent in reverse order (end
                        fragment first, sequence numbers going backwards); the others are intact
  rtsp-unknown-channel  before each packet of channel 0, an interleaved frame of 0 to 1500 bytes
                        for channel 7, which no SETUP made
"""

import argparse
import base64
import json
import os
import random
import socket
import struct
import sys
import threading
import time

RIG_DIR = os.path.dirname(os.path.abspath(__file__))
VIDEO = os.path.normpath(os.path.join(RIG_DIR, "..", "fixtures", "h264_704x576_25fps.h264"))
HTTP_MODES = ("http-header-endless", "http-body-100mb", "http-body-drip", "http-length-long",
              "http-length-short", "http-length-bad")
RTSP_MODES = ("rtsp-close-mid-frame", "rtsp-fua-out-of-order", "rtsp-unknown-channel")
MAX_HEAD = 65536
FU_PAYLOAD = 1400


def soap_answer(size):
    """A SOAP 1.2 answer of exactly size bytes (padded with spaces)."""
    text = ('<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/'
            'soap-envelope"><s:Body><tds:GetSystemDateAndTimeResponse xmlns:tds="http://www.onvif.org/'
            'ver10/device/wsdl"/></s:Body></s:Envelope>')
    return (text + " " * max(0, size - len(text))).encode()[:size] if size >= len(text) else text.encode()


class Connection:
    def __init__(self, sock, mode, limit):
        self.sock = sock
        self.mode = mode
        self.deadline = time.monotonic() + limit
        self.buffer = b""

    def alive(self):
        return time.monotonic() < self.deadline

    def read_head(self):
        """The next request head (through the blank line), or None at EOF."""
        while b"\r\n\r\n" not in self.buffer:
            if len(self.buffer) > MAX_HEAD:
                return None
            data = self.sock.recv(4096)
            if not data:
                return None
            self.buffer += data
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            key, _, value = line.partition(":")
            headers[key.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0") or 0)
        while len(self.buffer) < length:
            data = self.sock.recv(4096)
            if not data:
                return None
            self.buffer += data
        self.buffer = self.buffer[length:]
        return lines[0], headers

    # -- HTTP --------------------------------------------------------------

    def serve_http(self):
        if self.read_head() is None:
            return
        send = self.sock.sendall
        if self.mode == "http-header-endless":
            send(b"HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\n")
            n = 0
            while self.alive():
                send(b"".join(b"X-Filler-%d: %s\r\n" % (n + i, b"a" * 80) for i in range(100)))
                n += 100
        elif self.mode == "http-body-100mb":
            total = 100 * 1024 * 1024
            send(b"HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: %d\r\n\r\n" % total)
            chunk = b"<a>" + b"x" * 65529 + b"</a>"  # 64 KiB
            sent = 0
            while sent < total and self.alive():
                piece = chunk[:min(len(chunk), total - sent)]
                send(piece)
                sent += len(piece)
            self.hold()
        elif self.mode == "http-body-drip":
            body = soap_answer(400)
            send(b"HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: %d\r\n\r\n" % len(body))
            for i in range(len(body)):
                if not self.alive():
                    break
                send(body[i:i + 1])
                time.sleep(1)  # the drip itself: one byte a second
            self.hold()
        elif self.mode == "http-length-long":
            send(b"HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: 2000\r\n\r\n")
            send(soap_answer(300))
        elif self.mode == "http-length-short":
            send(b"HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: 100\r\n\r\n")
            send(soap_answer(300))
            self.hold()
        elif self.mode == "http-length-bad":
            send(b"HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\nContent-Length: -5\r\n"
                 b"Content-Length: 300\r\n\r\n")
            send(soap_answer(300))
            self.hold()

    def hold(self):
        """Keeps the connection open (reading and dropping) until the client
        closes it or the limit passes."""
        self.sock.settimeout(1)
        while self.alive():
            try:
                if not self.sock.recv(4096):
                    return
            except socket.timeout:
                continue

    # -- RTSP --------------------------------------------------------------

    def reply(self, headers, status="200 OK", extra="", body=b""):
        text = "RTSP/1.0 %s\r\nCSeq: %s\r\n%s" % (status, headers.get("cseq", "0"), extra)
        if body:
            text += "Content-Length: %d\r\n" % len(body)
        self.sock.sendall(text.encode() + b"\r\n" + body)

    def serve_rtsp(self):
        while self.alive():
            request = self.read_head()
            if request is None:
                return
            line, headers = request
            method, url = (line.split(" ") + ["", ""])[:2]
            if method == "OPTIONS":
                self.reply(headers, extra="Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n")
            elif method == "DESCRIBE":
                self.reply(headers, extra="Content-Type: application/sdp\r\nContent-Base: %s/\r\n" % url,
                           body=sdp().encode())
            elif method == "SETUP":
                if "interleaved" not in headers.get("transport", ""):
                    self.reply(headers, "461 Unsupported Transport")
                    continue
                self.reply(headers, extra="Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
                                          "Session: 4711;timeout=60\r\n")
            elif method == "PLAY":
                self.reply(headers, extra="Session: 4711\r\nRange: npt=0-\r\n")
                self.stream()
                return
            elif method in ("GET_PARAMETER", "TEARDOWN"):
                self.reply(headers, extra="Session: 4711\r\n")
                if method == "TEARDOWN":
                    return
            else:
                self.reply(headers, "405 Method Not Allowed")

    def stream(self):
        packer = RtpPacker()
        rng = random.Random(7)
        number = 0
        start = time.monotonic()
        for picture in loop_pictures():
            if not self.alive():
                return
            packets = packer.picture(picture, number)
            if self.mode == "rtsp-fua-out-of-order" and number % 2 == 0 and len(packets) > 1:
                packets.reverse()
            frames = [interleaved(0, p) for p in packets]
            if self.mode == "rtsp-unknown-channel":
                frames = [f for p in frames for f in (interleaved(7, bytes(rng.randrange(256) for _ in range(
                    rng.randrange(1501)))), p)]
            if self.mode == "rtsp-close-mid-frame" and number == 5:
                self.sock.sendall(b"$\x00" + struct.pack(">H", 1400) + b"\x80" * 700)
                return
            self.sock.sendall(b"".join(frames))
            number += 1
            delay = start + number * 0.04 - time.monotonic()
            if delay > 0:
                time.sleep(delay)  # the stream's own pace: 25 pictures a second


def interleaved(channel, payload):
    return b"$" + bytes([channel]) + struct.pack(">H", len(payload)) + payload


class RtpPacker:
    """RTP packets of H.264 pictures: single NAL units, FU-A above the
    fragment size, sequence numbers in the order made."""

    def __init__(self):
        self.seq = 1000

    def packet(self, payload, timestamp, marker):
        header = struct.pack(">BBHII", 0x80, (0x80 if marker else 0) | 96, self.seq & 0xFFFF,
                             timestamp & 0xFFFFFFFF, 0x52494721)
        self.seq += 1
        return header + payload

    def picture(self, units, number):
        timestamp = number * 3600
        payloads = []
        for unit in units:
            if len(unit) <= FU_PAYLOAD:
                payloads.append(unit)
                continue
            indicator = (unit[0] & 0xE0) | 28
            kind = unit[0] & 0x1F
            body = unit[1:]
            pieces = [body[i:i + FU_PAYLOAD] for i in range(0, len(body), FU_PAYLOAD)]
            for i, piece in enumerate(pieces):
                fu_header = kind | (0x80 if i == 0 else 0) | (0x40 if i == len(pieces) - 1 else 0)
                payloads.append(bytes([indicator, fu_header]) + piece)
        return [self.packet(p, timestamp, i == len(payloads) - 1) for i, p in enumerate(payloads)]


def nal_units(data):
    parts = data.split(b"\0\0\1")
    return [p.rstrip(b"\0") for p in parts[1:] if p.rstrip(b"\0")]


def pictures():
    """The fixture's pictures as lists of NAL units (parameter sets with the
    IDR slice that follows them)."""
    with open(VIDEO, "rb") as f:
        units = nal_units(f.read())
    result, current = [], []
    for unit in units:
        current.append(unit)
        if unit[0] & 0x1F in (1, 5):
            result.append(current)
            current = []
    return result


def loop_pictures():
    while True:
        yield from pictures()


def sdp():
    units = nal_units(open(VIDEO, "rb").read())
    sps = next(u for u in units if u[0] & 0x1F == 7)
    pps = next(u for u in units if u[0] & 0x1F == 8)
    sets = "%s,%s" % (base64.b64encode(sps).decode(), base64.b64encode(pps).decode())
    return ("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=broken\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
            "a=fmtp:96 packetization-mode=1;profile-level-id=%s;sprop-parameter-sets=%s\r\n"
            "a=control:track0\r\n" % (sps[1:4].hex(), sets))


def serve(sock, mode, limit):
    connection = Connection(sock, mode, limit)
    try:
        if mode in HTTP_MODES:
            connection.serve_http()
        else:
            connection.serve_rtsp()
    except OSError:
        pass  # the client went away: that is how most of these end
    finally:
        sock.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    parser.add_argument("mode", choices=HTTP_MODES + RTSP_MODES)
    parser.add_argument("--limit", type=float, default=600, help="seconds a connection is served at most")
    parser.add_argument("--ready-file")
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    port = listener.getsockname()[1]
    print(port, flush=True)
    if args.ready_file:
        with open(args.ready_file + ".part", "w") as f:
            json.dump({"port": port}, f)
        os.replace(args.ready_file + ".part", args.ready_file)
    while True:
        sock, _ = listener.accept()
        threading.Thread(target=serve, args=(sock, args.mode, args.limit), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
