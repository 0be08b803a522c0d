"""The responder's answers: for each ONVIF operation, the response body made
from the device file's device, the rig's real ports and the responder's
state. An operation raises SoapFault for an answer that is a fault."""

import datetime
import ipaddress
import threading

from eventanswers import EventService
from recordinganswers import RecorderServices
from soapxml import NS, E, SoapFault, invalid_arg, leaf, text_of, child  # noqa: F401 (SoapFault: for importers)

SERVICES = [  # (short prefix, path, version)
    ("tds", "/onvif/device_service", (2, 60)),
    ("trt", "/onvif/media_service", (2, 60)),
    ("tptz", "/onvif/ptz_service", (2, 60)),
    ("timg", "/onvif/imaging_service", (2, 60)),
    ("tmd", "/onvif/deviceio_service", (2, 60)),
    ("tev", "/onvif/event_service", (2, 60)),
]
# The recorder's services: offered for a device with recordings (recordinganswers).
RECORDER_SERVICES = [
    ("trc", "/onvif/recording_service", (2, 60)),
    ("tse", "/onvif/search_service", (2, 60)),
    ("trp", "/onvif/replay_service", (2, 60)),
]
# Namespaces of request elements besides the services' own: the
# subscription manager's Renew and Unsubscribe.
OTHER_REQUEST_NAMESPACES = ["wsnt"]

# Operations a client may call before it knows the device's clock or the
# credentials (the pre-authentication class of the standard).
PRE_AUTH = {"GetSystemDateAndTime", "GetServices", "GetCapabilities", "GetServiceCapabilities",
            "GetWsdlUrl", "GetHostname", "GetEndpointReference"}

PAN_TILT_VELOCITY = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace"
ZOOM_VELOCITY = "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace"


class Answers:
    """Answers for one device. The quirks object carries the switches in
    force (clock skew, PTZ refused); presets change with SetPreset and
    RemovePreset."""

    def __init__(self, device, quirks):
        self.device = device
        self.quirks = quirks
        self.http_port = 0
        self.rtsp_port = 0
        self.lock = threading.Lock()  # guards the presets against concurrent requests
        self.presets = {}
        self.next_preset = 1
        for preset in device.onvif.get("presets", []):
            self.presets[str(preset["token"])] = str(preset.get("name", ""))
        self.ptz = device.onvif.get("ptz", True)
        self.operations = {
            ("tds", "GetSystemDateAndTime"): self.get_system_date_and_time,
            ("tds", "GetServices"): self.get_services,
            ("tds", "GetCapabilities"): self.get_capabilities,
            ("tds", "GetDeviceInformation"): self.get_device_information,
            ("tds", "GetNetworkInterfaces"): self.get_network_interfaces,
            ("tds", "GetNetworkDefaultGateway"): self.get_network_default_gateway,
            ("tds", "GetNetworkProtocols"): self.get_network_protocols,
            ("tds", "GetHostname"): self.get_hostname,
            ("tds", "GetRelayOutputs"): self.get_relay_outputs,
            ("trt", "GetVideoSources"): self.get_video_sources,
            ("trt", "GetProfiles"): self.get_profiles,
            ("trt", "GetProfile"): self.get_profile,
            ("trt", "GetStreamUri"): self.get_stream_uri,
            ("tmd", "GetDigitalInputs"): self.get_digital_inputs,
            ("tmd", "GetRelayOutputs"): self.get_relay_outputs,
            ("tmd", "GetVideoSources"): self.get_deviceio_video_sources,
            ("tptz", "ContinuousMove"): self.ptz_move,
            ("tptz", "Stop"): self.ptz_command,
            ("tptz", "GotoPreset"): self.goto_preset,
            ("tptz", "SetPreset"): self.set_preset,
            ("tptz", "RemovePreset"): self.remove_preset,
            ("tptz", "GetPresets"): self.get_presets,
            ("tptz", "GetNodes"): self.get_nodes,
            ("timg", "Move"): self.imaging_command,
            ("timg", "Stop"): self.imaging_command,
        }
        self.events = EventService(device, quirks, self.xaddr)
        self.recorder = RecorderServices(device, quirks, self.xaddr, lambda: self.rtsp_port)
        self.operations.update(self.events.operations)
        self.operations.update(self.recorder.operations)
        self.video_kbits = {}  # video file -> its bit rate in kbit/s, for the encoder's BitrateLimit

    def offers(self, service, name):
        """The operation is answered here (the recorder's only where those
        services are offered)."""
        if (service, name) in self.events.subscription_operations:
            return True
        return (service, name) in self.operations and \
            (service not in ("tse", "trc", "trp") or self.recorder.offered())

    def answer(self, service, name, request, path):
        """The answer body of an operation that offers() (SoapFault for a
        fault); an operation of a subscription gets the request's path too."""
        if (service, name) in self.events.subscription_operations:
            return self.events.subscription_operations[(service, name)](request, path)
        return self.operations[(service, name)](request)

    # -- helpers -----------------------------------------------------------

    def service_prefix(self, namespace_uri):
        for short in [s[0] for s in SERVICES + RECORDER_SERVICES] + OTHER_REQUEST_NAMESPACES:
            if NS[short] == namespace_uri:
                return short
        return None

    def xaddr(self, path):
        return "http://127.0.0.1:%d%s" % (self.http_port, path)

    def device_time(self):
        return datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(
            seconds=self.quirks.clock_skew)

    def _channel_of_profile(self, token):
        for channel in self.device.channels:
            for stream in ("main", "sub"):
                if token == "prof%d_%s" % (channel.number, stream):
                    return channel, stream
        raise invalid_arg("ter:NoProfile", "no profile %r" % token)

    def _channel_of_source(self, token):
        for channel in self.device.channels:
            if token == "vs%d" % channel.number:
                return channel
        raise invalid_arg("ter:NoSource", "no video source %r" % token)

    def _require_ptz(self):
        if not self.ptz:
            raise SoapFault("env:Receiver", ["ter:ActionNotSupported", "ter:PTZNotSupported"],
                            "the device has no PTZ")

    # -- device service ----------------------------------------------------

    def get_system_date_and_time(self, request):
        """UTC and local time of the device clock; the zone's TZ string when
        the device file names one (without: no TimeZone, the machine's zone)."""
        now = self.device_time()
        local, dst = self.device.zone.local(now.timestamp())
        stamp = lambda name, t: E(name,  # noqa: E731
                                  E("tt:Time", leaf("tt:Hour", t[3]), leaf("tt:Minute", t[4]), leaf("tt:Second", t[5])),
                                  E("tt:Date", leaf("tt:Year", t[0]), leaf("tt:Month", t[1]), leaf("tt:Day", t[2])))
        zone = E("tt:TimeZone", leaf("tt:TZ", self.device.zone.tz)) if self.device.zone.tz else None
        return E("tds:GetSystemDateAndTimeResponse", E(
            "tt:SystemDateAndTime", leaf("tt:DateTimeType", "Manual"),
            leaf("tt:DaylightSavings", dst), zone,
            stamp("tt:UTCDateTime", now.timetuple()), stamp("tt:LocalDateTime", local)))

    def get_services(self, request):
        answer = E("tds:GetServicesResponse")
        for short, path, (major, minor) in self.offered_services():
            answer.add(E("tds:Service", leaf("tds:Namespace", NS[short]), leaf("tds:XAddr", self.xaddr(path)),
                         E("tds:Version", leaf("tt:Major", major), leaf("tt:Minor", minor))))
        return answer

    def offered_services(self):
        return [s for s in SERVICES if s[0] != "tptz" or self.ptz] + \
            (RECORDER_SERVICES if self.recorder.offered() else [])

    def get_capabilities(self, request):
        caps = E("tds:Capabilities",
                 E("tt:Device", leaf("tt:XAddr", self.xaddr("/onvif/device_service")),
                   E("tt:Network", leaf("tt:IPFilter", False), leaf("tt:ZeroConfiguration", False),
                     leaf("tt:IPVersion6", False), leaf("tt:DynDNS", False)),
                   E("tt:System", leaf("tt:DiscoveryResolve", False), leaf("tt:DiscoveryBye", False),
                     leaf("tt:RemoteDiscovery", False), leaf("tt:SystemBackup", False),
                     leaf("tt:SystemLogging", False), leaf("tt:FirmwareUpgrade", False),
                     E("tt:SupportedVersions", leaf("tt:Major", 2), leaf("tt:Minor", 60)))),
                 E("tt:Events", leaf("tt:XAddr", self.xaddr("/onvif/event_service")),
                   leaf("tt:WSSubscriptionPolicySupport", False), leaf("tt:WSPullPointSupport", True),
                   leaf("tt:WSPausableSubscriptionManagerInterfaceSupport", False)),
                 E("tt:Imaging", leaf("tt:XAddr", self.xaddr("/onvif/imaging_service"))),
                 E("tt:Media", leaf("tt:XAddr", self.xaddr("/onvif/media_service")),
                   E("tt:StreamingCapabilities", leaf("tt:RTPMulticast", False),
                     leaf("tt:RTP_TCP", True), leaf("tt:RTP_RTSP_TCP", True))),
                 E("tt:PTZ", leaf("tt:XAddr", self.xaddr("/onvif/ptz_service"))) if self.ptz else None,
                 E("tt:Extension",
                   E("tt:DeviceIO", leaf("tt:XAddr", self.xaddr("/onvif/deviceio_service")),
                     leaf("tt:VideoSources", len(self.device.channels)),
                     leaf("tt:VideoOutputs", 0), leaf("tt:AudioSources", 0), leaf("tt:AudioOutputs", 0),
                     leaf("tt:RelayOutputs", self.device.alarm_out_count)),
                   *self._recorder_capabilities()))
        return E("tds:GetCapabilitiesResponse", caps)

    def _recorder_capabilities(self):
        if not self.recorder.offered():
            return []
        return [E("tt:Recording", leaf("tt:XAddr", self.xaddr("/onvif/recording_service")),
                  leaf("tt:ReceiverSource", False), leaf("tt:MediaProfileSource", False),
                  leaf("tt:DynamicRecordings", False), leaf("tt:DynamicTracks", False),
                  leaf("tt:MaxStringLength", 64)),
                E("tt:Search", leaf("tt:XAddr", self.xaddr("/onvif/search_service")),
                  leaf("tt:MetadataSearch", False)),
                E("tt:Replay", leaf("tt:XAddr", self.xaddr("/onvif/replay_service")))]

    def get_device_information(self, request):
        info = self.device.onvif
        return E("tds:GetDeviceInformationResponse",
                 leaf("tds:Manufacturer", info.get("manufacturer", "Standard rig")),
                 leaf("tds:Model", info.get("model", self.device.raw.get("name", "Test camera"))),
                 leaf("tds:FirmwareVersion", info.get("firmwareVersion", "1.0")),
                 leaf("tds:SerialNumber", info.get("serialNumber", "0000000000")),
                 leaf("tds:HardwareId", info.get("hardwareId", "rig")))

    def _network(self):
        network = self.device.network
        address = network.get("address") or self.device.raw.get("address", "0.0.0.0")
        try:
            ipaddress.IPv4Address(address)
        except ValueError:
            address = "0.0.0.0"
        mask = network.get("mask", "255.255.255.0")
        prefix = ipaddress.IPv4Network("0.0.0.0/%s" % mask).prefixlen
        return address, prefix, network.get("gateway", "0.0.0.0")

    def get_network_interfaces(self, request):
        address, prefix, _ = self._network()
        return E("tds:GetNetworkInterfacesResponse", E(
            "tds:NetworkInterfaces",
            leaf("tt:Enabled", True),
            E("tt:Info", leaf("tt:Name", "eth0"),
              leaf("tt:HwAddress", self.device.onvif.get("hardwareAddress", "02:00:00:00:00:01")),
              leaf("tt:MTU", 1500)),
            E("tt:IPv4", leaf("tt:Enabled", True), E(
                "tt:Config", E("tt:Manual", leaf("tt:Address", address), leaf("tt:PrefixLength", prefix)),
                leaf("tt:DHCP", False))),
            attrs={"token": "eth0"}))

    def get_network_default_gateway(self, request):
        _, _, gateway = self._network()
        return E("tds:GetNetworkDefaultGatewayResponse",
                 E("tds:NetworkGateway", leaf("tt:IPv4Address", gateway)))

    def get_network_protocols(self, request):
        network = self.device.network
        http_port = network.get("port", self.device.raw.get("port", 80))
        rtsp_port = network.get("dataPort", 554) or 554
        return E("tds:GetNetworkProtocolsResponse",
                 E("tds:NetworkProtocols", leaf("tt:Name", "HTTP"), leaf("tt:Enabled", True),
                   leaf("tt:Port", http_port)),
                 E("tds:NetworkProtocols", leaf("tt:Name", "RTSP"), leaf("tt:Enabled", True),
                   leaf("tt:Port", rtsp_port)))

    def get_hostname(self, request):
        name = self.device.onvif.get("hostname") or self.device.network.get("label") or "rig-camera"
        return E("tds:GetHostnameResponse",
                 E("tds:HostnameInformation", leaf("tt:FromDHCP", False), leaf("tt:Name", name)))

    def get_relay_outputs(self, request):
        prefix = "tmd" if request.tag.startswith("{%s}" % NS["tmd"]) else "tds"
        answer = E("%s:GetRelayOutputsResponse" % prefix)
        for n in range(self.device.alarm_out_count):
            answer.add(E("%s:RelayOutputs" % prefix, E(
                "tt:Properties", leaf("tt:Mode", "Bistable"), leaf("tt:DelayTime", "PT0S"),
                leaf("tt:IdleState", "open")), attrs={"token": "relay%d" % n}))
        return answer

    # -- device IO ---------------------------------------------------------

    def get_digital_inputs(self, request):
        answer = E("tmd:GetDigitalInputsResponse")
        for n in range(self.device.alarm_in_count):
            answer.add(E("tmd:DigitalInputs", attrs={"token": "DI_%d" % n, "IdleState": "open"}))
        return answer

    def get_deviceio_video_sources(self, request):
        return E("tmd:GetVideoSourcesResponse",
                 *[leaf("tmd:Token", "vs%d" % c.number) for c in self.device.channels])

    # -- media -------------------------------------------------------------

    def get_video_sources(self, request):
        answer = E("trt:GetVideoSourcesResponse")
        for channel in self.device.channels:
            answer.add(E("trt:VideoSources", leaf("tt:Framerate", 25),
                         E("tt:Resolution", leaf("tt:Width", 704), leaf("tt:Height", 576)),
                         attrs={"token": "vs%d" % channel.number}))
        return answer

    def _profile(self, channel, stream, element="trt:Profiles"):
        n = channel.number
        name = channel.name if stream == "main" else "%s (sub)" % channel.name
        profile = E(element, leaf("tt:Name", name), attrs={"token": "prof%d_%s" % (n, stream), "fixed": "true"})
        profile.add(E("tt:VideoSourceConfiguration", leaf("tt:Name", channel.name), leaf("tt:UseCount", 2),
                      leaf("tt:SourceToken", "vs%d" % n),
                      E("tt:Bounds", attrs={"x": "0", "y": "0", "width": "704", "height": "576"}),
                      attrs={"token": "vsc%d" % n}))
        if channel.audio:
            profile.add(E("tt:AudioSourceConfiguration", leaf("tt:Name", "audio %d" % n), leaf("tt:UseCount", 2),
                          leaf("tt:SourceToken", "as%d" % n), attrs={"token": "asc%d" % n}))
        profile.add(E("tt:VideoEncoderConfiguration", leaf("tt:Name", "%s %s" % (channel.name, stream)),
                      leaf("tt:UseCount", 1), leaf("tt:Encoding", "H264"),
                      E("tt:Resolution", leaf("tt:Width", 704), leaf("tt:Height", 576)),
                      leaf("tt:Quality", 4),
                      E("tt:RateControl", leaf("tt:FrameRateLimit", 25), leaf("tt:EncodingInterval", 1),
                        leaf("tt:BitrateLimit", self._video_kbits(channel.video))),
                      E("tt:H264", leaf("tt:GovLength", 25), leaf("tt:H264Profile", "Main")),
                      E("tt:Multicast", E("tt:Address", leaf("tt:Type", "IPv4"),
                                          leaf("tt:IPv4Address", "0.0.0.0")),
                        leaf("tt:Port", 0), leaf("tt:TTL", 1), leaf("tt:AutoStart", False)),
                      leaf("tt:SessionTimeout", "PT60S"), attrs={"token": "vec%d_%s" % (n, stream)}))
        if channel.audio:
            profile.add(E("tt:AudioEncoderConfiguration", leaf("tt:Name", "G711 %d" % n), leaf("tt:UseCount", 2),
                          leaf("tt:Encoding", "G711"), leaf("tt:Bitrate", 64), leaf("tt:SampleRate", 8),
                          E("tt:Multicast", E("tt:Address", leaf("tt:Type", "IPv4"),
                                              leaf("tt:IPv4Address", "0.0.0.0")),
                            leaf("tt:Port", 0), leaf("tt:TTL", 1), leaf("tt:AutoStart", False)),
                          leaf("tt:SessionTimeout", "PT60S"), attrs={"token": "aec%d" % n}))
        if self.ptz:
            profile.add(E("tt:PTZConfiguration", leaf("tt:Name", "PTZ"), leaf("tt:UseCount", 2),
                          leaf("tt:NodeToken", "ptznode"),
                          leaf("tt:DefaultContinuousPanTiltVelocitySpace", PAN_TILT_VELOCITY),
                          leaf("tt:DefaultContinuousZoomVelocitySpace", ZOOM_VELOCITY),
                          leaf("tt:DefaultPTZTimeout", "PT5S"), attrs={"token": "ptz0"}))
        return profile

    def _video_kbits(self, path):
        """The bit rate of a channel's H.264 file at 25 pictures a second,
        kbit/s rounded up: what the recordings' size estimate starts from."""
        with self.lock:
            if path not in self.video_kbits:
                with open(path, "rb") as f:
                    data = f.read()
                pictures = sum(1 for i in range(len(data) - 4) if data[i:i + 3] == b"\0\0\1" and
                               data[i + 3] & 0x1F in (1, 5) and len(data) > i + 4 and data[i + 4] & 0x80)
                self.video_kbits[path] = -(-len(data) * 8 * 25 // (max(pictures, 1) * 1000))
            return self.video_kbits[path]

    def get_profiles(self, request):
        return E("trt:GetProfilesResponse",
                 *[self._profile(c, s) for c in self.device.channels for s in ("main", "sub")])

    def get_profile(self, request):
        channel, stream = self._channel_of_profile(text_of(request, "ProfileToken"))
        return E("trt:GetProfileResponse", self._profile(channel, stream, "trt:Profile"))

    def get_stream_uri(self, request):
        channel, stream = self._channel_of_profile(text_of(request, "ProfileToken"))
        protocol = text_of(request, "StreamSetup", "Transport", "Protocol")
        if protocol not in (None, "RTSP", "TCP", "UDP"):
            raise invalid_arg("ter:InvalidStreamSetup", "transport %s is not offered" % protocol)
        uri = "rtsp://127.0.0.1:%d/ch%d/%s" % (self.rtsp_port, channel.number, stream)
        return E("trt:GetStreamUriResponse", E(
            "trt:MediaUri", leaf("tt:Uri", uri), leaf("tt:InvalidAfterConnect", False),
            leaf("tt:InvalidAfterReboot", False), leaf("tt:Timeout", "PT0S")))

    # -- PTZ and imaging ---------------------------------------------------

    def _ptz_allowed(self, request):
        self._require_ptz()
        self._channel_of_profile(text_of(request, "ProfileToken"))
        refused = self.quirks.ptz_refused
        if refused == "all":
            raise SoapFault("env:Receiver", ["ter:ActionNotSupported", "ter:PTZNotSupported"],
                            "PTZ is not supported")
        if refused == "spaces":
            for vector in request.iter():
                if "space" in vector.attrib:
                    raise invalid_arg("ter:SpaceNotSupported",
                                      "the space %s is not supported" % vector.attrib["space"])

    def ptz_command(self, request):
        self._ptz_allowed(request)
        return E("tptz:%sResponse" % request.tag.rsplit("}", 1)[-1])

    def ptz_move(self, request):
        self._ptz_allowed(request)
        if child(request, "Velocity") is None:
            raise invalid_arg("ter:InvalidVelocity", "ContinuousMove needs a Velocity")
        return E("tptz:ContinuousMoveResponse")

    def goto_preset(self, request):
        self._ptz_allowed(request)
        token = text_of(request, "PresetToken")
        with self.lock:
            if token not in self.presets:
                raise invalid_arg("ter:NoToken", "no preset %r" % token)
        return E("tptz:GotoPresetResponse")

    def set_preset(self, request):
        self._ptz_allowed(request)
        token = text_of(request, "PresetToken")
        name = text_of(request, "PresetName") or ""
        with self.lock:
            if not token:
                while str(self.next_preset) in self.presets:
                    self.next_preset += 1
                token = str(self.next_preset)
            self.presets[token] = name or "Preset %s" % token
        return E("tptz:SetPresetResponse", leaf("tptz:PresetToken", token))

    def remove_preset(self, request):
        self._ptz_allowed(request)
        token = text_of(request, "PresetToken")
        with self.lock:
            if self.presets.pop(token, None) is None:
                raise invalid_arg("ter:NoToken", "no preset %r" % token)
        return E("tptz:RemovePresetResponse")

    def get_presets(self, request):
        self._require_ptz()
        self._channel_of_profile(text_of(request, "ProfileToken"))
        with self.lock:
            presets = sorted(self.presets.items())
        return E("tptz:GetPresetsResponse",
                 *[E("tptz:Preset", leaf("tt:Name", name), attrs={"token": token}) for token, name in presets])

    def get_nodes(self, request):
        self._require_ptz()
        space = lambda name, uri: E(name, leaf("tt:URI", uri),  # noqa: E731
                                    E("tt:XRange", leaf("tt:Min", -1), leaf("tt:Max", 1)))
        pan_tilt = space("tt:ContinuousPanTiltVelocitySpace", PAN_TILT_VELOCITY)
        pan_tilt.add(E("tt:YRange", leaf("tt:Min", -1), leaf("tt:Max", 1)))
        return E("tptz:GetNodesResponse", E(
            "tptz:PTZNode", leaf("tt:Name", "PTZ"),
            E("tt:SupportedPTZSpaces", pan_tilt, space("tt:ContinuousZoomVelocitySpace", ZOOM_VELOCITY)),
            leaf("tt:MaximumNumberOfPresets", 255), leaf("tt:HomeSupported", False),
            attrs={"token": "ptznode"}))

    def imaging_command(self, request):
        self._channel_of_source(text_of(request, "VideoSourceToken"))
        name = request.tag.rsplit("}", 1)[-1]
        if name == "Move" and child(request, "Focus") is None:
            raise invalid_arg("ter:NoImagingForSource", "Move needs a Focus")
        return E("timg:%sResponse" % name)
