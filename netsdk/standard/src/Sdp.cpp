/*
 * Turns session description text into media sections in one pass over its lines, and resolves
 * control addresses for them. ParseSdp keeps a pointer to the latest section, and attribute lines
 * apply to it. The m= line sets the payload type and static defaults; later rtpmap and fmtp lines
 * count when they name that same type. The fmtp text is then split for parameter sets, which
 * DecodeBase64 turns into bytes. Bad structure rejects the whole description, while a bad
 * attribute value is mostly just ignored.
 */
#include "Sdp.h"

#include "MessageHead.h"

#include <cctype>

namespace standard {

namespace {

// Sets beyond either limit are dropped without failing the description.
constexpr size_t kMaxParameterSets = 16;
constexpr size_t kMaxParameterSetBytes = 1024;

std::string Upper(std::string text) {
    // toupper is undefined for negative values, hence the cast to unsigned char first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::optional<int> PayloadTypeOf(const std::string& text) {
    // RTP payload types have 7 bits, so 127 is the largest.
    const auto value = ParseDecimal(text, 127);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

// "a=name:value" lines: the value after "name:", when the line is that attribute.
std::optional<std::string> AttributeValue(const std::string& line, const char* name) {
    // The colon is part of the prefix, so a longer attribute name with the same beginning does not
    // match.
    const std::string prefix = std::string("a=") + name + ":";
    if (line.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return Trim(line.substr(prefix.size()));
}

void ReadParameterSets(SdpMedia& media) {
    // fmtp: "packetization-mode=1;profile-level-id=42e01f;sprop-parameter-sets=Z0..,aM.."
    size_t at = 0;
    while (at < media.fmtp.size()) {
        size_t end = media.fmtp.find(';', at);
        if (end == std::string::npos) end = media.fmtp.size();
        const std::string pair = Trim(media.fmtp.substr(at, end - at));
        // Advances before the checks below, so that continue cannot repeat the same pair.
        at = end + 1;
        // Splits at the first '=' because base64 padding may put more of them in the value.
        const size_t equals = pair.find('=');
        if (equals == std::string::npos || !EqualsIgnoringCase(Trim(pair.substr(0, equals)), "sprop-parameter-sets"))
            continue;
        const std::string sets = pair.substr(equals + 1);
        size_t from = 0;
        // With <=, a trailing comma yields one last empty piece, which is dropped below. The loop
        // ends because from becomes sets.size() + 1 after the last piece.
        while (from <= sets.size() && media.parameterSets.size() < kMaxParameterSets) {
            size_t comma = sets.find(',', from);
            if (comma == std::string::npos) comma = sets.size();
            const auto decoded = DecodeBase64(Trim(sets.substr(from, comma - from)));
            if (decoded && !decoded->empty() && decoded->size() <= kMaxParameterSetBytes)
                media.parameterSets.push_back(*decoded);
            from = comma + 1;
        }
    }
}

}  // namespace

// Collects 6 bits per character and emits a byte whenever 8 are held. "TWE=" gives 77 after two
// characters with 4 bits left, then 97 with 2 left. Empty text gives an empty vector, not a
// failure.
std::optional<std::vector<uint8_t>> DecodeBase64(const std::string& text) {
    std::vector<uint8_t> out;
    uint32_t accumulator = 0;
    int bits = 0;
    size_t padding = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '+') value = 62;
        else if (c == '/') value = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else return std::nullopt;
        if (padding > 0) return std::nullopt;  // data after padding
        // Bits already emitted stay in the accumulator and shift out at the top; the cast to
        // uint8_t below drops them.
        accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(accumulator >> bits));
        }
    }
    // Six bits left over mean a lone last character, which cannot make a byte.
    if (padding > 2 || bits >= 6) return std::nullopt;
    return out;
}

std::string StaticEncoding(int payloadType) {
    switch (payloadType) {
    case 0: return "PCMU";
    case 8: return "PCMA";
    case 26: return "JPEG";
    case 32: return "MPV";
    // An empty result leaves clockRate at 0 in ParseSdp until an rtpmap gives one.
    default: return std::string();
    }
}

std::optional<SessionDescription> ParseSdp(const std::string& text) {
    if (text.size() > kMaxSdpBytes) return std::nullopt;
    SessionDescription description;
    // Null until the first m= line, which marks the session level.
    SdpMedia* current = nullptr;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Accepts both CRLF and bare LF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (first) {
            if (line.compare(0, 2, "v=") != 0) return std::nullopt;
            first = false;
            continue;
        }
        if (line.compare(0, 2, "m=") == 0) {
            if (description.media.size() >= kMaxSdpMedia) return std::nullopt;
            description.media.emplace_back();
            // Taken anew for each section, since growing the vector may move the earlier ones.
            current = &description.media.back();
            // m=<type> <port> <proto> <fmt> ...
            std::vector<std::string> words;
            size_t from = 2;
            // Stops at the first format: "m=video 0 RTP/AVP 96 97" gives payload type 96. Repeated
            // spaces add no empty words.
            while (from < line.size() && words.size() < 4) {
                size_t space = line.find(' ', from);
                if (space == std::string::npos) space = line.size();
                if (space > from) words.push_back(line.substr(from, space - from));
                from = space + 1;
            }
            if (words.size() < 4) return std::nullopt;
            current->type = words[0];
            // A format that is not a number up to 127 leaves payloadType at -1, which no rtpmap or
            // fmtp can match.
            if (const auto type = PayloadTypeOf(words[3])) {
                current->payloadType = *type;
                current->encoding = StaticEncoding(*type);
                // The audio rate is set first, then replaced for the two video encodings.
                if (!current->encoding.empty()) current->clockRate = 8000;
                if (current->encoding == "JPEG" || current->encoding == "MPV") current->clockRate = 90000;
            }
            continue;
        }
        if (const auto control = AttributeValue(line, "control")) {
            (current != nullptr ? current->control : description.control) = *control;
            continue;
        }
        if (current == nullptr) continue;
        if (const auto rtpmap = AttributeValue(line, "rtpmap")) {
            const size_t space = rtpmap->find(' ');
            const auto type = PayloadTypeOf(rtpmap->substr(0, space));
            // Skips maps for the section's other formats, such as 97 when the m= line began with
            // 96.
            if (!type || *type != current->payloadType || space == std::string::npos) continue;
            const std::string format = Trim(rtpmap->substr(space + 1));
            const size_t slash = format.find('/');
            current->encoding = Upper(format.substr(0, slash));
            // Drops the static default, so an rtpmap without a valid rate leaves 0.
            current->clockRate = 0;
            if (slash != std::string::npos) {
                const size_t second = format.find('/', slash + 1);
                // "MPEG4-GENERIC/44100/2" has slashes at 13 and 19, so 5 characters are read as
                // the rate and the rest as 2 channels.
                const auto rate = ParseDecimal(format.substr(slash + 1, second == std::string::npos ? std::string::npos
                                                                                                     : second - slash - 1),
                                               10000000);
                if (rate) current->clockRate = static_cast<uint32_t>(*rate);
                if (second != std::string::npos) {
                    const auto channels = ParseDecimal(format.substr(second + 1), 255);
                    if (channels && *channels > 0) current->channels = static_cast<uint32_t>(*channels);
                }
            }
            continue;
        }
        if (const auto fmtp = AttributeValue(line, "fmtp")) {
            const size_t space = fmtp->find(' ');
            const auto type = PayloadTypeOf(fmtp->substr(0, space));
            if (!type || *type != current->payloadType || space == std::string::npos) continue;
            current->fmtp = Trim(fmtp->substr(space + 1));
            // A repeated fmtp line replaces the earlier sets instead of adding to them.
            current->parameterSets.clear();
            ReadParameterSets(*current);
            continue;
        }
        if (const auto rate = AttributeValue(line, "framerate")) {
            // Fractions are cut off, not rounded: "29.97" gives 29.
            const std::string whole = rate->substr(0, rate->find('.'));
            const auto value = ParseDecimal(whole, 255);
            if (value) current->frameRate = static_cast<uint32_t>(*value);
        }
    }
    // Still set when the text was empty or held only blank lines.
    if (first) return std::nullopt;
    return description;
}

// An empty control or "*" means the base itself, an absolute RTSP address replaces it, and the
// rest is appended with one slash: "a/b" and "track1" give "a/b/track1".
std::string ResolveControl(const std::string& base, const std::string& control) {
    if (control.empty() || control == "*") return base;
    if (control.size() > 7 && EqualsIgnoringCase(control.substr(0, 7), "rtsp://")) return control;
    if (!base.empty() && base.back() == '/') return base + control;
    return base + "/" + control;
}

}  // namespace standard
