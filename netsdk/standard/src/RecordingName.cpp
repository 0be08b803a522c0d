/*
 * Converts between a recording, given by its token and start time, and a name made of the escaped
 * token, an underscore and a UTC stamp. MakeRecordingName writes the name; ParseRecordingName
 * reads it back from the end, where the stamp has a fixed length, and accepts just the spelling
 * that the writer produces. Both rest on KeptAsIs, so they must change together.
 */
#include "RecordingName.h"

#include "DeviceZone.h"

#include <cstdio>

namespace standard {

namespace {

constexpr size_t kStampLength = 16;  // YYYYMMDDThhmmssZ

// '%' has to stay outside this set, as it starts an escape. Widening the set makes the parser
// refuse names that hold the escaped form of the added character.
bool KeptAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower case is not how names are written
}

// Does no bounds check: ParseStamp makes sure of the length first.
bool Digits(const std::string& text, size_t at, size_t count, int32_t& value) {
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool ParseStamp(const std::string& stamp, int64_t& utcMs) {
    if (stamp.size() != kStampLength || stamp[8] != 'T' || stamp[15] != 'Z') return false;
    CivilTime time;
    if (!Digits(stamp, 0, 4, time.year) || !Digits(stamp, 4, 2, time.month) || !Digits(stamp, 6, 2, time.day) ||
        !Digits(stamp, 9, 2, time.hour) || !Digits(stamp, 11, 2, time.minute) || !Digits(stamp, 13, 2, time.second) ||
        !IsCivilTime(time))
        return false;
    utcMs = CivilToSeconds(time) * 1000;
    return true;
}

}  // namespace

std::string MakeRecordingName(const std::string& recordingToken, int64_t startUtcMs) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    name.reserve(recordingToken.size() + 1 + kStampLength);
    for (const char c : recordingToken) {
        const auto byte = static_cast<unsigned char>(c);
        if (KeptAsIs(byte)) {
            name += c;
        } else {
            name += '%';
            // High half, then low half: '_' is 0x5F and becomes "%5F".
            name += kHex[byte >> 4];
            name += kHex[byte & 15];
        }
    }
    // Rounds down for times before 1970 too: -1 ms gives second -1, where plain division would
    // give 0. The milliseconds are lost, so a parsed start can be up to 999 ms early.
    const int64_t seconds = startUtcMs >= 0 ? startUtcMs / 1000 : -((-startUtcMs + 999) / 1000);
    const CivilTime start = SecondsToCivil(seconds);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "_%04d%02d%02dT%02d%02d%02dZ", start.year, start.month, start.day, start.hour,
                  start.minute, start.second);
    return name + stamp;
}

bool ParseRecordingName(const std::string& name, std::string& recordingToken, int64_t& startUtcMs) {
    // The least is 18 characters: one of token, the underscore and the stamp. A name made from an
    // empty token is therefore refused.
    if (name.size() < kStampLength + 2 || name[name.size() - kStampLength - 1] != '_') return false;
    // Writes startUtcMs before the token is checked, so it may have changed even when the result
    // is false; recordingToken is set on success only.
    if (!ParseStamp(name.substr(name.size() - kStampLength), startUtcMs)) return false;
    const size_t tokenLength = name.size() - kStampLength - 1;
    std::string token;
    token.reserve(tokenLength);
    for (size_t i = 0; i < tokenLength; ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (KeptAsIs(c)) {
            token += static_cast<char>(c);
            continue;
        }
        // Both hex digits must lie within the token part, not in the underscore or stamp behind
        // it.
        if (c != '%' || i + 2 >= tokenLength || HexValue(name[i + 1]) < 0 || HexValue(name[i + 2]) < 0) return false;
        const int byte = HexValue(name[i + 1]) * 16 + HexValue(name[i + 2]);
        // "%41" is refused because 'A' is written plainly, which leaves one spelling for each
        // token.
        if (KeptAsIs(static_cast<unsigned char>(byte))) return false;  // not how we write it
        token += static_cast<char>(byte);
        i += 2;
    }
    recordingToken = std::move(token);
    return true;
}

}  // namespace standard
