"""SOAP 1.2 envelopes for the responder: a tiny element tree of our own that
serialises with a chosen prefix for each namespace (clients must read any
prefix, so the responder can answer with other ones), and the reading of
requests by namespace and local name."""

import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

NS = {
    "env": "http://www.w3.org/2003/05/soap-envelope",
    "tds": "http://www.onvif.org/ver10/device/wsdl",
    "trt": "http://www.onvif.org/ver10/media/wsdl",
    "tt": "http://www.onvif.org/ver10/schema",
    "tptz": "http://www.onvif.org/ver20/ptz/wsdl",
    "timg": "http://www.onvif.org/ver20/imaging/wsdl",
    "tmd": "http://www.onvif.org/ver10/deviceIO/wsdl",
    "ter": "http://www.onvif.org/ver10/error",
    "wsse": "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd",
    "wsu": "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd",
    "wsa": "http://schemas.xmlsoap.org/ws/2004/08/addressing",
    "d": "http://schemas.xmlsoap.org/ws/2005/04/discovery",
    "dn": "http://www.onvif.org/ver10/network/wsdl",
    "xs": "http://www.w3.org/2001/XMLSchema",
    "rig": "urn:x-standard-rig:extension",
    "tev": "http://www.onvif.org/ver10/events/wsdl",
    "tse": "http://www.onvif.org/ver10/search/wsdl",
    "trc": "http://www.onvif.org/ver10/recording/wsdl",
    "trp": "http://www.onvif.org/ver10/replay/wsdl",
    "wsnt": "http://docs.oasis-open.org/wsn/b-2",
    "wsa5": "http://www.w3.org/2005/08/addressing",
    "wstop": "http://docs.oasis-open.org/wsn/t-1",
    "tns1": "http://www.onvif.org/ver10/topics",
}

# The prefixes of the "other prefixes" quirk: none of the usual ones.
OTHER_PREFIXES = {
    "env": "SOAP-ENV", "tds": "ns1", "trt": "ns2", "tt": "ns3", "tptz": "ns4", "timg": "ns5",
    "tmd": "ns6", "ter": "ns7", "wsse": "ns8", "wsu": "ns9", "wsa": "ns10", "d": "ns11",
    "dn": "ns12", "xs": "ns13", "rig": "ns14", "tev": "ns15", "tse": "ns16", "trc": "ns17", "trp": "ns18",
    "wsnt": "ns19", "wsa5": "ns20", "wstop": "ns21", "tns1": "ns22",
}


class E:
    """An element: E("tt:Name", child, ..., text=..., attrs={...}). Names
    carry our short prefix; serialisation maps it to the namespace."""

    def __init__(self, name, *children, text=None, attrs=None, qtext=False):
        self.name = name
        self.qtext = qtext  # the text is a QName whose prefix is mapped too
        self.children = [c for c in children if c is not None]
        self.text = text
        self.attrs = attrs or {}

    def add(self, *children):
        self.children.extend(c for c in children if c is not None)
        return self


def leaf(name, value, **attrs):
    """An element holding a text (booleans as xs:boolean)."""
    if isinstance(value, bool):
        value = "true" if value else "false"
    return E(name, text=str(value), attrs=attrs)


def _used(element, found):
    names = [element.name, *element.attrs] + ([element.text] if element.qtext else [])
    for name in names:
        if ":" in name and not name.startswith("xml:"):
            found.add(name.split(":", 1)[0])
    for child in element.children:
        _used(child, found)
    return found


def serialise(root, prefixes=None, default_ns_on=None):
    """Text of the tree, every namespace declared on the root. prefixes maps
    our short prefix to the one written; default_ns_on names elements whose
    own namespace is declared as the default there (children of the same
    namespace are then written without a prefix)."""
    prefixes = prefixes or {}
    used = sorted(_used(root, set()))
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n']

    def qname(name, default):
        if ":" not in name:
            return name
        short, local = name.split(":", 1)
        if default == short:
            return local
        return "%s:%s" % (prefixes.get(short, short), local)

    def write(element, default, declare):
        short = element.name.split(":", 1)[0]
        here = default
        decl = ""
        if declare:
            decl = "".join(' xmlns:%s="%s"' % (prefixes.get(p, p), NS[p]) for p in used)
        if default_ns_on and element.name in default_ns_on:
            here = short
            decl += ' xmlns="%s"' % NS[short]
        tag = qname(element.name, here)
        attrs = "".join(" %s=%s" % (qname(k, None), quoteattr(str(v))) for k, v in element.attrs.items())
        if not element.children and element.text is None:
            out.append("<%s%s%s/>" % (tag, decl, attrs))
            return
        out.append("<%s%s%s>" % (tag, decl, attrs))
        if element.text is not None:
            out.append(escape(qname(element.text, None) if element.qtext else element.text))
        for child in element.children:
            write(child, here, False)
        out.append("</%s>" % tag)

    write(root, None, True)
    return "".join(out)


def local(tag):
    return tag.rsplit("}", 1)[-1]


def namespace(tag):
    return tag[1:].split("}", 1)[0] if tag.startswith("{") else ""


def child(element, name):
    """The first child with that local name (any namespace), or None."""
    if element is None:
        return None
    for c in element:
        if local(c.tag) == name:
            return c
    return None


def text_of(element, *path):
    for name in path:
        element = child(element, name)
    if element is None or element.text is None:
        return None
    return element.text.strip()


def flatten(element, prefix="", into=None):
    """The arguments of a request as a flat dict: "Velocity/PanTilt@x" ->
    "0.5". A repeated element gets [n] from its second occurrence. The text
    of an element named like a password is not kept (it shows as "***")."""
    into = {} if into is None else into
    seen = {}
    for c in element:
        name = local(c.tag)
        seen[name] = seen.get(name, 0) + 1
        key = prefix + name + ("[%d]" % (seen[name] - 1) if seen[name] > 1 else "")
        for attr, value in c.attrib.items():
            into["%s@%s" % (key, local(attr))] = value
        if len(c):
            flatten(c, key + "/", into)
        elif c.text is not None and c.text.strip():
            into[key] = "***" if "password" in name.lower() else c.text.strip()
        elif not c.attrib:
            into[key] = ""
    return into


class BadRequest(Exception):
    pass


class SoapFault(Exception):
    """An answer that is a fault: code, subcodes (QNames with our prefixes),
    reason and HTTP status (400 for env:Sender, else 500 unless given)."""

    def __init__(self, code, subcodes, reason, http_status=None):
        super().__init__(reason)
        self.code = code
        self.subcodes = subcodes
        self.reason = reason
        self.http_status = http_status or (400 if code == "env:Sender" else 500)


def invalid_arg(subcode, reason):
    return SoapFault("env:Sender", ["ter:InvalidArgVal", subcode], reason)


def parse_envelope(body):
    """(header, first body element) of a SOAP 1.2 request."""
    try:
        root = ET.fromstring(body)
    except ET.ParseError as e:
        raise BadRequest("not XML: %s" % e)
    if root.tag != "{%s}Envelope" % NS["env"]:
        raise BadRequest("not a SOAP 1.2 envelope: %s" % root.tag)
    header = child(root, "Header")
    body_element = child(root, "Body")
    if body_element is None or len(body_element) == 0:
        raise BadRequest("the envelope has no body element")
    return header, body_element[0]


def envelope(body, header=None):
    return E("env:Envelope", E("env:Header", *header) if header else None, E("env:Body", body))


def fault(code, subcodes, reason):
    """A SOAP 1.2 fault: code env:Sender or env:Receiver, then nested
    subcodes (QNames with our prefixes)."""
    sub = None
    for value in reversed(subcodes):
        sub = E("env:Subcode", E("env:Value", text=value, qtext=True), sub)
    return E("env:Fault",
             E("env:Code", E("env:Value", text=code, qtext=True), sub),
             E("env:Reason", E("env:Text", text=reason, attrs={"xml:lang": "en"})))
