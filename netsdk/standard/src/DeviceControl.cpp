/*
 * Turns numbered configuration and PTZ calls into ONVIF requests to one login's device, and the
 * replies into fixed-size records. The three functions at the end are the entry points: they check
 * the arguments and refuse what has no standard counterpart before a request goes out. Each
 * request body is written by a lambda handed to the device's Call, whose CallResult carries either
 * the reply body or an error text. Success is reported as 1, refusal or failure as 0. Which
 * profile and video source a channel stands for comes from the login's channel list, so channel
 * numbers are indexes into it.
 */
#include "DeviceControl.h"

#include "DeviceText.h"
#include "Trace.h"

#include <NetSDK.h>

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace standard {

namespace {

// Library PTZ commands (the adapter's numbering).
enum PtzCommand : int32_t {
    // ControlPtz tests for "up to kZoomIn", so the pan, tilt and zoom commands must stay together
    // at 0 to 9, with focus above them.
    kTiltUp = 0, kTiltDown = 1, kPanLeft = 2, kPanRight = 3,
    kUpLeft = 4, kDownLeft = 5, kUpRight = 6, kDownRight = 7,
    kZoomOut = 8, kZoomIn = 9, kFocusFar = 10, kFocusNear = 11,
    kSetPreset = 26, kClearPreset = 27, kGotoPreset = 30,
};

// Reads the environment on each call, unlike the cached trace switch, so a change applies to the
// next write. Only the exact text "1" allows writing; unset or any other value refuses.
bool NetworkWritesAllowed() {
    const char* value = std::getenv("NETSDK_STANDARD_NETWORK_WRITES");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// The speed of the adapter's first value, 1 to 8, as a velocity 0.125 to 1.
double Velocity(int32_t speed) { return std::clamp(speed, 1, 8) / 8.0; }

// Three decimals hold every velocity exactly, as the smallest step is 0.125. QString::number
// ignores the locale, so the decimal separator is a point, as XML numbers need.
QString Number(double value) { return QString::number(value, 'f', 3); }

// At most size - 1 bytes of the UTF-8 text, cut at a character boundary.
void CopyName(const std::string& name, char* field, size_t size) {
    // The loop below steps back while the first byte left out is a UTF-8 continuation byte. With
    // size 4 and a name of "ab" plus a two-byte character, length starts at 3, falls to 2, and
    // "ab" is copied. A size of 0 would wrap around, so the field needs at least one byte.
    size_t length = std::min(name.size(), size - 1);
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    // No terminator is written: the caller must pass a zeroed field, whose last byte then stays 0.
    std::memcpy(field, name.data(), length);
}

// The name in the adapter's device text, at most size - 1 bytes: whole
// characters only (a double-byte character is not split).
void CopyDeviceName(const std::string& utf8, char* field, size_t size) {
    std::string name = utf8;
    std::string text = ToDeviceText(name);
    // The limit applies to the converted text, whose length can differ from the UTF-8 length, so
    // the name is shortened in UTF-8 and converted again until it fits. Each pass removes at least
    // one byte, so the loop ends.
    while (text.size() > size - 1 && !name.empty()) {
        do name.pop_back();
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80);
        if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0xC0) name.pop_back();
        text = ToDeviceText(name);
    }
    // As in CopyName, the terminator comes from the field having been zeroed beforehand.
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Writes the four bytes only once the whole text has been accepted; on failure the address keeps
// its former value, which ReadNetwork relies on to leave zeros.
bool ParseIpv4(const std::string& text, uint8_t (&address)[4]) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 ||
        d > 255)
        return false;
    address[0] = static_cast<uint8_t>(a);
    address[1] = static_cast<uint8_t>(b);
    address[2] = static_cast<uint8_t>(c);
    address[3] = static_cast<uint8_t>(d);
    return true;
}

void MaskOfPrefix(int prefix, uint8_t (&mask)[4]) {
    // For prefix 24, 1 << 8 less 1 is 0xFF, and its complement 0xFFFFFF00 gives 255.255.255.0.
    // Prefixes of 0 or less are handled apart because shifting a 32-bit value by 32 or more is
    // undefined, and those above 32 because the shift count would be negative.
    const uint32_t bits = prefix <= 0 ? 0 : prefix >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1);
    mask[0] = static_cast<uint8_t>(bits >> 24);
    mask[1] = static_cast<uint8_t>(bits >> 16);
    mask[2] = static_cast<uint8_t>(bits >> 8);
    mask[3] = static_cast<uint8_t>(bits);
}

// Fills 32 slots of 64 bytes, slot i for channel i, so the name of channel 3 starts at byte 192.
// The buffer must hold kChannelNamesSize bytes, which ReadConfig checks. When the request fails
// the buffer is left as it was.
int32_t ReadChannelNames(LoginSession& login, void* buffer) {
    const CallResult profiles = login.device().Call(Service::kMedia, [](QXmlStreamWriter& w) {
        w.writeEmptyElement(ns::kMedia, "GetProfiles");
    });
    if (!profiles.Ok()) {
        netsdk::trace::Line("GetProfiles: %s", profiles.error.c_str());
        return 0;
    }
    auto* names = static_cast<char*>(buffer);
    // Zeroing supplies the terminators CopyDeviceName does not write, and leaves an empty name for
    // slots without a channel or whose profile is not in the reply.
    std::memset(names, 0, kChannelNamesSize);
    const auto& channels = login.channels();
    for (size_t i = 0; i < channels.size() && i < 32; ++i) {
        for (const XmlElement* profile : profiles.body()->Children("Profiles")) {
            // The reply's order need not be that of the channels, so each channel looks for its
            // own main profile by token.
            if (profile->Attribute("token").value_or("") != channels[i].mainProfile) continue;
            // The video source's name is preferred; the profile's own name serves only when that
            // one is empty.
            std::string name = profile->TextAt("VideoSourceConfiguration/Name");
            if (name.empty()) name = profile->TextAt("Name");
            CopyDeviceName(name, names + 64 * i, 64);
            break;
        }
    }
    return 1;
}

// Only the interface request decides the result. The gateway, protocol and host name requests are
// optional: if one fails, its fields stay zero and the call still returns 1.
int32_t ReadNetwork(LoginSession& login, NetIpConfig& config) {
    OnvifDevice& device = login.device();
    const CallResult interfaces = device.Call(Service::kDevice, [](QXmlStreamWriter& w) {
        w.writeEmptyElement(ns::kDevice, "GetNetworkInterfaces");
    });
    if (!interfaces.Ok()) {
        netsdk::trace::Line("GetNetworkInterfaces: %s", interfaces.error.c_str());
        return 0;
    }
    std::memset(&config, 0, sizeof config);
    const XmlElement* ipv4 = nullptr;
    // Only the first interface in the reply is reported, which is also the one WriteConfig
    // changes.
    if (const XmlElement* first = interfaces.body()->Child("NetworkInterfaces")) ipv4 = first->Child("IPv4");
    if (ipv4 != nullptr) {
        const XmlElement* settings = ipv4->Path("Config/Manual");
        // The DHCP address is taken when DHCP is on or no manual entry exists. If DHCP is on but
        // has no address entry yet, the next line falls back to the manual one.
        if (settings == nullptr || ipv4->TextAt("Config/DHCP") == "true") settings = ipv4->Path("Config/FromDHCP");
        if (settings == nullptr) settings = ipv4->Path("Config/Manual");
        if (settings != nullptr) {
            ParseIpv4(settings->TextAt("Address"), config.addressA);
            // A prefix text that is empty or not a number becomes 0 through atoi, and so the mask
            // 0.0.0.0.
            MaskOfPrefix(std::atoi(settings->TextAt("PrefixLength").c_str()), config.addressB);
        }
    }
    const CallResult gateway = device.Call(Service::kDevice, [](QXmlStreamWriter& w) {
        w.writeEmptyElement(ns::kDevice, "GetNetworkDefaultGateway");
    });
    if (gateway.Ok()) ParseIpv4(gateway.body()->TextAt("NetworkGateway/IPv4Address"), config.addressC);
    const CallResult protocols = device.Call(Service::kDevice, [](QXmlStreamWriter& w) {
        w.writeEmptyElement(ns::kDevice, "GetNetworkProtocols");
    });
    if (protocols.Ok()) {
        for (const XmlElement* protocol : protocols.body()->Children("NetworkProtocols")) {
            const int port = std::atoi(protocol->TextAt("Port").c_str());
            // Protocols other than HTTP and RTSP are passed over. If a name occurs twice, the last
            // entry wins.
            if (protocol->TextAt("Name") == "HTTP") config.value80 = port;
            if (protocol->TextAt("Name") == "RTSP") config.value88 = port;
        }
    }
    const CallResult hostname = device.Call(Service::kDevice, [](QXmlStreamWriter& w) {
        w.writeEmptyElement(ns::kDevice, "GetHostname");
    });
    // The host name is stored as UTF-8, without the device text conversion channel names get;
    // WriteConfig reads it back as UTF-8 too.
    if (hostname.Ok()) CopyName(hostname.body()->TextAt("HostnameInformation/Name"), config.text, sizeof config.text);
    return 1;
}

// Reduces a reply to exactly 1 or 0, which lets WriteConfig combine several with &=, and traces
// the error under the given operation name.
int32_t Accepted(const CallResult& result, const char* what) {
    if (!result.Ok()) netsdk::trace::Line("%s: %s", what, result.error.c_str());
    return result.Ok() ? 1 : 0;
}

// Sends one ContinuousMove or Stop. panTilt picks the axes: true uses pan and tilt and ignores
// zoom, false the reverse. A stop does not use the velocities.
int32_t PtzMove(LoginSession& login, const std::string& profile, double pan, double tilt, double zoom, bool stop,
                bool panTilt) {
    if (stop) {
        return Accepted(login.device().Call(Service::kPtz,
                                            [&](QXmlStreamWriter& w) {
                                                w.writeStartElement(ns::kPtz, "Stop");
                                                w.writeTextElement(ns::kPtz, "ProfileToken", QString::fromStdString(profile));
                                                // Only the axes of the given command are stopped, so
                                                // ending a zoom leaves a running pan or tilt alone.
                                                w.writeTextElement(ns::kPtz, "PanTilt", panTilt ? "true" : "false");
                                                w.writeTextElement(ns::kPtz, "Zoom", panTilt ? "false" : "true");
                                                w.writeEndElement();
                                            }),
                        "PTZ Stop");
    }
    // No space attributes: the device's default velocity spaces (some refuse the ones they advertise).
    return Accepted(login.device().Call(Service::kPtz,
                                        [&](QXmlStreamWriter& w) {
                                            w.writeStartElement(ns::kPtz, "ContinuousMove");
                                            w.writeTextElement(ns::kPtz, "ProfileToken", QString::fromStdString(profile));
                                            w.writeStartElement(ns::kPtz, "Velocity");
                                            if (panTilt) {
                                                w.writeEmptyElement(ns::kSchema, "PanTilt");
                                                // Attributes written right after writeEmptyElement
                                                // still belong to that element, so they must come
                                                // before any other write. It needs no end call: the
                                                // two further down close Velocity and
                                                // ContinuousMove.
                                                w.writeAttribute("x", Number(pan));
                                                w.writeAttribute("y", Number(tilt));
                                            } else {
                                                w.writeEmptyElement(ns::kSchema, "Zoom");
                                                w.writeAttribute("x", Number(zoom));
                                            }
                                            w.writeEndElement();
                                            w.writeEndElement();
                                        }),
                    "PTZ ContinuousMove");
}

// Focus belongs to the imaging service and is addressed by video source token, not by media
// profile as PTZ is. The sign of speed gives the direction; it is not used for a stop.
int32_t Focus(LoginSession& login, const std::string& source, double speed, bool stop) {
    if (!login.device().Offers(Service::kImaging)) {
        netsdk::trace::Line("focus refused: the device offers no imaging service");
        return 0;
    }
    return Accepted(login.device().Call(Service::kImaging,
                                        [&](QXmlStreamWriter& w) {
                                            w.writeStartElement(ns::kImaging, stop ? "Stop" : "Move");
                                            w.writeTextElement(ns::kImaging, "VideoSourceToken",
                                                               QString::fromStdString(source));
                                            if (!stop) {
                                                w.writeStartElement(ns::kImaging, "Focus");
                                                w.writeStartElement(ns::kSchema, "Continuous");
                                                w.writeTextElement(ns::kSchema, "Speed", Number(speed));
                                                w.writeEndElement();
                                                w.writeEndElement();
                                            }
                                            w.writeEndElement();
                                        }),
                    stop ? "imaging Stop" : "imaging Move");
}

// The token of preset `number`: the preset named so, else the one whose
// token is that number, else the number as the token.
std::string PresetToken(LoginSession& login, const std::string& profile, int32_t number, bool& known) {
    const std::string wanted = std::to_string(number);
    // known tells the caller whether the returned token was found on the device or is just the
    // number used as a guess, which is also the outcome when GetPresets fails.
    known = false;
    const CallResult presets = login.device().Call(Service::kPtz, [&](QXmlStreamWriter& w) {
        w.writeStartElement(ns::kPtz, "GetPresets");
        w.writeTextElement(ns::kPtz, "ProfileToken", QString::fromStdString(profile));
        w.writeEndElement();
    });
    if (presets.Ok()) {
        // Names are searched through the whole list before any token is compared. For number 5,
        // with one preset of token "5" named "Door" and a later one of token "7" named "5", the
        // result is "7".
        for (const XmlElement* preset : presets.body()->Children("Preset")) {
            if (preset->TextAt("Name") == wanted) {
                known = true;
                return preset->Attribute("token").value_or(wanted);
            }
        }
        for (const XmlElement* preset : presets.body()->Children("Preset"))
            if (preset->Attribute("token").value_or("") == wanted) {
                known = true;
                return wanted;
            }
    }
    return wanted;
}

// Resolves the number with a GetPresets request first, so each preset command costs two requests.
// Negative numbers are refused before either is sent.
int32_t Preset(LoginSession& login, const std::string& profile, int32_t command, int32_t number) {
    if (number < 0) return 0;
    bool known = false;
    const std::string token = PresetToken(login, profile, number, known);
    const char* operation = command == kSetPreset ? "SetPreset" : command == kClearPreset ? "RemovePreset" : "GotoPreset";
    return Accepted(login.device().Call(Service::kPtz,
                                        [&](QXmlStreamWriter& w) {
                                            w.writeStartElement(ns::kPtz, operation);
                                            w.writeTextElement(ns::kPtz, "ProfileToken", QString::fromStdString(profile));
                                            if (command == kSetPreset) {
                                                // Storing the number as the name is what lets
                                                // PresetToken find the preset again when the device
                                                // assigns a token of its own.
                                                w.writeTextElement(ns::kPtz, "PresetName", QString::number(number));
                                                // A known token makes the device overwrite that
                                                // preset. Without one the token is left out, so the
                                                // device creates a new preset instead of being asked
                                                // to change one it does not have.
                                                if (known) w.writeTextElement(ns::kPtz, "PresetToken", QString::fromStdString(token));
                                            } else {
                                                w.writeTextElement(ns::kPtz, "PresetToken", QString::fromStdString(token));
                                            }
                                            w.writeEndElement();
                                        }),
                    operation);
}

}  // namespace

// Checks the size for each command before a helper writes, as the helpers take no size themselves.
// returned may be null; otherwise it receives the record's length on success.
int32_t ReadConfig(LoginSession& login, int32_t command, void* buffer, uint32_t size, int32_t* returned) {
    // Cleared first, so that every early return and every failed read reports a length of 0.
    if (returned != nullptr) *returned = 0;
    if (buffer == nullptr) return 0;
    int32_t result = 0;
    uint32_t length = 0;
    switch (command) {
    case kConfigChannelNames:
        if (size < kChannelNamesSize) return 0;
        result = ReadChannelNames(login, buffer);
        length = kChannelNamesSize;
        break;
    case kConfigNetwork: {
        if (size < sizeof(NetIpConfig)) return 0;
        // Read into a local record and copied only on success, so a failed read leaves the
        // caller's buffer untouched. The byte copy also spares the caller any alignment
        // requirement.
        NetIpConfig config{};
        result = ReadNetwork(login, config);
        if (result != 0) std::memcpy(buffer, &config, sizeof config);
        length = sizeof config;
        break;
    }
    case kConfigCapability:
        // No network flags (command 37) on standard devices.
        if (size < sizeof(NetIpConfig)) return 0;
        // Answered without asking the device: an all-zero record counts as a successful read.
        std::memset(buffer, 0, sizeof(NetIpConfig));
        result = 1;
        length = sizeof(NetIpConfig);
        break;
    default:
        netsdk::trace::Line("configuration command %d: not offered by standard devices", command);
        return 0;
    }
    if (result != 0 && returned != nullptr) *returned = static_cast<int32_t>(length);
    return result;
}

// Sends up to four requests in a fixed order: read the interface token, then set host name,
// gateway and address. The first refusals below happen before any traffic.
int32_t WriteConfig(LoginSession& login, int32_t command, const void* buffer, uint32_t size) {
    if (command != kConfigNetwork || buffer == nullptr || size < sizeof(NetIpConfig)) {
        netsdk::trace::Line("configuration write %d: not offered by standard devices", command);
        return 0;
    }
    if (!NetworkWritesAllowed()) {
        netsdk::trace::Line("network settings write refused: a wrong address cuts the device off; "
                    "set NETSDK_STANDARD_NETWORK_WRITES=1 to allow it");
        return 0;
    }
    NetIpConfig config;
    std::memcpy(&config, buffer, sizeof config);
    // One byte longer than the record's field, so a name that fills the field completely still
    // ends in a zero.
    char text[sizeof config.text + 1] = {};
    std::memcpy(text, config.text, sizeof config.text);
    const std::string hostname = text;
    auto dotted = [](const uint8_t (&address)[4]) {
        char quad[16];
        std::snprintf(quad, sizeof quad, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
        return QString(quad);
    };
    uint32_t mask = 0;
    // The first byte ends up highest, the reverse of MaskOfPrefix: 255, 255, 254, 0 becomes
    // 0xFFFFFE00.
    for (uint8_t byte : config.addressB) mask = mask << 8 | byte;
    // Counts the leading one bits, so 0xFFFFFE00 gives 23. The test for 32 comes first in the loop
    // condition, as a mask of all ones would otherwise lead to a shift by 32.
    int prefix = 0;
    while (prefix < 32 && (mask & (0x80000000u >> prefix)) != 0) ++prefix;
    OnvifDevice& device = login.device();
    const CallResult interfaces = device.Call(Service::kDevice, [](QXmlStreamWriter& w) {
        w.writeEmptyElement(ns::kDevice, "GetNetworkInterfaces");
    });
    const XmlElement* first = interfaces.Ok() ? interfaces.body()->Child("NetworkInterfaces") : nullptr;
    // SetNetworkInterfaces must name the interface it changes. Fetching the token before anything
    // is set means a device that reports none is left unchanged.
    const std::string token = first == nullptr ? std::string() : first->Attribute("token").value_or("");
    if (token.empty()) {
        netsdk::trace::Line("network settings write: the device names no network interface");
        return 0;
    }
    // The name and the gateway first: a new address may cut the device off.
    int32_t ok = 1;
    // An empty name means the host name is to stay as it is, so no request is sent for it.
    if (!hostname.empty())
        ok &= Accepted(device.Call(Service::kDevice,
                                   [&](QXmlStreamWriter& w) {
                                       w.writeStartElement(ns::kDevice, "SetHostname");
                                       w.writeTextElement(ns::kDevice, "Name", QString::fromStdString(hostname));
                                       w.writeEndElement();
                                   }),
                       "SetHostname");
    // &= does not short-circuit: each later request is sent even if an earlier one failed. The
    // result is 1 only when all were accepted, so a 0 can leave some settings changed.
    ok &= Accepted(device.Call(Service::kDevice,
                               [&](QXmlStreamWriter& w) {
                                   w.writeStartElement(ns::kDevice, "SetNetworkDefaultGateway");
                                   w.writeTextElement(ns::kDevice, "IPv4Address", dotted(config.addressC));
                                   w.writeEndElement();
                               }),
                   "SetNetworkDefaultGateway");
    ok &= Accepted(device.Call(Service::kDevice,
                               [&](QXmlStreamWriter& w) {
                                   // Element order and namespaces follow the ONVIF schema: the
                                   // outer elements belong to the device service, those inside
                                   // NetworkInterface to the common schema.
                                   w.writeStartElement(ns::kDevice, "SetNetworkInterfaces");
                                   w.writeTextElement(ns::kDevice, "InterfaceToken", QString::fromStdString(token));
                                   w.writeStartElement(ns::kDevice, "NetworkInterface");
                                   w.writeTextElement(ns::kSchema, "Enabled", "true");
                                   w.writeStartElement(ns::kSchema, "IPv4");
                                   w.writeTextElement(ns::kSchema, "Enabled", "true");
                                   w.writeStartElement(ns::kSchema, "Manual");
                                   w.writeTextElement(ns::kSchema, "Address", dotted(config.addressA));
                                   w.writeTextElement(ns::kSchema, "PrefixLength", QString::number(prefix));
                                   w.writeEndElement();
                                   // DHCP is switched off along with the manual address;
                                   // ReadNetwork then reports the manual entry again.
                                   w.writeTextElement(ns::kSchema, "DHCP", "false");
                                   w.writeEndElement();
                                   w.writeEndElement();
                                   w.writeEndElement();
                               }),
                   "SetNetworkInterfaces");
    return ok;
}

// Channels count from 0. first is the speed for movements and focus but the preset number for
// preset commands; second matters only for diagonals, and stop has no effect on presets.
int32_t ControlPtz(LoginSession& login, int32_t channel, int32_t command, int32_t first, int32_t second,
                   int32_t third, int32_t stop) {
    (void)third;
    const auto& channels = login.channels();
    if (channel < 0 || static_cast<size_t>(channel) >= channels.size()) return 0;
    const std::string& profile = channels[channel].mainProfile;
    const bool stopping = stop != 0;
    const bool ptzCommand = command <= kZoomIn || command == kSetPreset || command == kClearPreset || command == kGotoPreset;
    // Focus commands are left out here because Focus checks for the imaging service itself.
    // Negative commands also satisfy the "up to kZoomIn" test, so they are excepted and reach the
    // default case.
    if (ptzCommand && command >= 0 && !login.device().Offers(Service::kPtz)) {
        netsdk::trace::Line("PTZ command %d refused: the device offers no PTZ service", command);
        return 0;
    }
    // Speeds are clamped, so 0 still moves at 0.125 and 20 at 1. For preset commands the value is
    // computed but not used.
    const double v = Velocity(first);
    const double v2 = Velocity(second);
    switch (command) {
    // Positive tilt is up, positive pan is right and positive zoom is in; the opposite commands
    // negate the velocity.
    case kTiltUp: return PtzMove(login, profile, 0, v, 0, stopping, true);
    case kTiltDown: return PtzMove(login, profile, 0, -v, 0, stopping, true);
    case kPanLeft: return PtzMove(login, profile, -v, 0, 0, stopping, true);
    case kPanRight: return PtzMove(login, profile, v, 0, 0, stopping, true);
    // On diagonals first drives pan and second drives tilt: kUpLeft with 4 and 8 gives pan -0.5
    // and tilt 1.
    case kUpLeft: return PtzMove(login, profile, -v, v2, 0, stopping, true);
    case kDownLeft: return PtzMove(login, profile, -v, -v2, 0, stopping, true);
    case kUpRight: return PtzMove(login, profile, v, v2, 0, stopping, true);
    case kDownRight: return PtzMove(login, profile, v, -v2, 0, stopping, true);
    case kZoomIn: return PtzMove(login, profile, 0, 0, v, stopping, false);
    case kZoomOut: return PtzMove(login, profile, 0, 0, -v, stopping, false);
    // Near is the negative focus speed and far the positive one.
    case kFocusNear: return Focus(login, channels[channel].sourceToken, -v, stopping);
    case kFocusFar: return Focus(login, channels[channel].sourceToken, v, stopping);
    case kSetPreset:
    case kClearPreset:
    // Passes first unclamped, as it is a preset number here and not a speed.
    case kGotoPreset: return Preset(login, profile, command, first);
    default:
        netsdk::trace::Line("PTZ command %d refused: no standard request does it", command);
        return 0;
    }
}

}  // namespace standard
