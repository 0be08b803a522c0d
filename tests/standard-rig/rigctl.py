#!/usr/bin/python3
"""Small client of the rig for scripts: waits until a port answers (bounded),
reads the device's credentials, and calls the control interfaces.

  rigctl.py wait-rtsp PORT SECONDS     an RTSP OPTIONS gets an answer
  rigctl.py wait-http URL SECONDS      a GET gets an answer
  rigctl.py credentials FILE INDEX     prints the user, then the password
  rigctl.py get URL | post URL         prints the JSON answer
  rigctl.py ready FILE KEY             prints one port of a ready file
"""

import json
import socket
import sys
import time
import urllib.request

import rigcommon


def answers_rtsp(port):
    try:
        with socket.create_connection((rigcommon.LOOPBACK, port), timeout=2) as s:
            s.sendall(b"OPTIONS rtsp://127.0.0.1:%d/ RTSP/1.0\r\nCSeq: 1\r\n\r\n" % port)
            return s.recv(64).startswith(b"RTSP/1.0 ")
    except OSError:
        return False


def answers_http(url):
    try:
        with urllib.request.urlopen(url, timeout=2) as r:
            return r.status == 200
    except OSError:
        return False


def wait(check, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(0.05)  # polling interval of a bounded wait
    return False


def call(method, url):
    request = urllib.request.Request(url, method=method, data=b"" if method == "POST" else None)
    try:
        with urllib.request.urlopen(request, timeout=10) as r:
            return r.read().decode("utf-8")
    except urllib.error.HTTPError as e:
        sys.stderr.write(e.read().decode("utf-8", "replace"))
        raise SystemExit(1)


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    command = argv[1]
    if command == "wait-rtsp":
        return 0 if wait(lambda: answers_rtsp(int(argv[2])), float(argv[3])) else 1
    if command == "wait-http":
        return 0 if wait(lambda: answers_http(argv[2]), float(argv[3])) else 1
    if command == "credentials":
        device = rigcommon.Device(argv[2], int(argv[3]))
        sys.stdout.write("%s\n%s\n" % (device.user, device.password))
        return 0
    if command in ("get", "post"):
        sys.stdout.write(call(command.upper(), argv[2]))
        return 0
    if command == "ready":
        with open(argv[2], encoding="utf-8") as f:
            print(json.load(f)[argv[3]])
        return 0
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
