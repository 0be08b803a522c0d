#!/usr/bin/python3
"""Small client of the rig for scripts: waits until a port answers (bounded),
reads the device's credentials, and calls the control interfaces.

  rigctl.py wait-rtsp PORT SECONDS     an RTSP OPTIONS gets an answer
  rigctl.py wait-http URL SECONDS      a GET gets an answer
  rigctl.py credentials FILE INDEX     prints the user, then the password
  rigctl.py get URL | post URL         prints the JSON answer
  rigctl.py ready FILE KEY             prints one port of a ready file
  rigctl.py probe ADDRESS PORT SECONDS [COUNT]
                                       sends a WS-Discovery Probe for network video
                                       transmitters, prints the XAddrs of each answer,
                                       returns after COUNT answers (1) or the time
                                       (a multicast address only inside netns-run.sh)
"""

import json
import socket
import uuid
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


PROBE = """<?xml version="1.0" encoding="UTF-8"?>
<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope"
 xmlns:w="http://schemas.xmlsoap.org/ws/2004/08/addressing"
 xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery"
 xmlns:dn="http://www.onvif.org/ver10/network/wsdl">
<e:Header><w:MessageID>uuid:%s</w:MessageID>
<w:To e:mustUnderstand="true">urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>
<w:Action e:mustUnderstand="true">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action></e:Header>
<e:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></e:Body></e:Envelope>"""


def probe(address, port, seconds, count=1):
    """XAddrs of the ProbeMatch answers that arrive within the time."""
    import ipaddress
    import soapxml
    if not ipaddress.IPv4Address(address).is_loopback:
        import discovery
        if not (ipaddress.IPv4Address(address).is_multicast and discovery.in_private_namespace()):
            raise SystemExit("rigctl.py: probes go to 127.0.0.0/8, or to a multicast group "
                             "inside a private namespace (netns-run.sh)")
    message_id = str(uuid.uuid4())
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
        s.bind(("127.0.0.1", 0))
        s.sendto((PROBE % message_id).encode(), (address, port))
        deadline = time.monotonic() + seconds
        found = []
        while time.monotonic() < deadline and len(found) < count:
            s.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                data, _ = s.recvfrom(65536)
            except socket.timeout:
                break
            header, body = soapxml.parse_envelope(data)
            if soapxml.text_of(header, "RelatesTo") == "uuid:" + message_id:
                found.append(soapxml.text_of(body, "ProbeMatch", "XAddrs"))
        return found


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
    if command == "probe":
        found = probe(argv[2], int(argv[3]), float(argv[4]), int(argv[5]) if len(argv) > 5 else 1)
        for xaddrs in found:
            print(xaddrs)
        return 0 if found else 1
    if command == "ready":
        with open(argv[2], encoding="utf-8") as f:
            print(json.load(f)[argv[3]])
        return 0
    raise SystemExit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
