"""WS-Discovery for the responder: answers a Probe for network video
transmitters (or for any type) with a ProbeMatch naming the responder's
device service, sent back to the prober by unicast.

Unicast mode listens on a free UDP port of 127.0.0.1. Multicast mode joins
239.255.255.250 on port 3702 on the loopback interface, and only inside a
private network namespace (one that is not the namespace of process 1):
multicast must never reach a real network."""

import socket
import struct
import threading
import time
import uuid

import soapxml
from soapxml import E, leaf

GROUP = "239.255.255.250"
PORT = 3702
PROBE_ACTION = "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe"
MATCHES_ACTION = "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches"
ANONYMOUS = "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous"


class NotPrivate(Exception):
    pass


def network_interfaces():
    """The interfaces of this process's network namespace."""
    with open("/proc/self/net/dev", encoding="ascii") as f:
        return {line.split(":", 1)[0].strip() for line in f if ":" in line}


def in_private_namespace():
    """True inside a namespace whose only interface is loopback: one that a
    test made (as netns-run.sh does), with no link to any network."""
    try:
        return network_interfaces() == {"lo"}
    except OSError:
        return False


class ProbeServer:
    def __init__(self, responder, multicast):
        self.responder = responder
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if multicast:
            if not in_private_namespace():
                raise NotPrivate("multicast discovery runs only inside a private network namespace "
                                 "(see netns-run.sh)")
            self.sock.bind(("0.0.0.0", PORT))
            membership = struct.pack("4s4s", socket.inet_aton(GROUP), socket.inet_aton("127.0.0.1"))
            self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
        else:
            self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        serial = responder.device.onvif.get("serialNumber", responder.device.path)
        self.endpoint = "urn:uuid:%s" % uuid.uuid5(uuid.NAMESPACE_URL, "standard-rig:" + serial)

    def run(self):
        while True:
            data, sender = self.sock.recvfrom(65536)
            answer = self.answer(data)
            if answer is not None:
                self.sock.sendto(answer, sender)

    def answer(self, data):
        """The ProbeMatches for a Probe that asks for our type, else None."""
        try:
            header, probe = soapxml.parse_envelope(data)
        except soapxml.BadRequest:
            return None
        if soapxml.local(probe.tag) != "Probe" or soapxml.namespace(probe.tag) != soapxml.NS["d"]:
            return None
        types = (soapxml.text_of(probe, "Types") or "").split()
        if types and not any(t.rsplit(":", 1)[-1] == "NetworkVideoTransmitter" for t in types):
            return None
        message_id = soapxml.text_of(header, "MessageID") or ""
        device = self.responder.device
        scopes = " ".join([
            "onvif://www.onvif.org/type/video_encoder",
            "onvif://www.onvif.org/type/ptz",
            "onvif://www.onvif.org/hardware/%s" % device.onvif.get("model", "rig").replace(" ", "_"),
            "onvif://www.onvif.org/name/%s" % device.raw.get("name", "rig").replace(" ", "_"),
        ])
        match = E("d:ProbeMatch",
                  E("wsa:EndpointReference", leaf("wsa:Address", self.endpoint)),
                  E("d:Types", text="dn:NetworkVideoTransmitter", qtext=True),
                  leaf("d:Scopes", scopes),
                  leaf("d:XAddrs", self.responder.answers.xaddr("/onvif/device_service")),
                  leaf("d:MetadataVersion", 1))
        header = [leaf("wsa:MessageID", "urn:uuid:%s" % uuid.uuid4()),
                  leaf("wsa:RelatesTo", message_id),
                  leaf("wsa:To", ANONYMOUS),
                  leaf("wsa:Action", MATCHES_ACTION)]
        root = soapxml.envelope(E("d:ProbeMatches", match), header)
        self.responder.journal.add({"time": time.time(), "path": "udp", "service": "discovery", "operation": "Probe",
                                    "arguments": soapxml.flatten(probe), "auth": "none", "result": "ok"})
        return self.responder.envelope_text(root, "d:ProbeMatches").encode("utf-8")


def start(responder, multicast):
    server = ProbeServer(responder, multicast)
    threading.Thread(target=server.run, name="discovery", daemon=True).start()
    return server
