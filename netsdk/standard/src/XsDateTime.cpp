/*
 * Turns date-time text into milliseconds since 1970 UTC by moving one cursor strictly from left to
 * right. Digits and Expect check one piece each and move the cursor only when it matches, so the
 * first mismatch ends the parse with nothing. ReadOffset comes last and must use up the rest of
 * the text, which is how trailing characters are refused.
 */
#include "XsDateTime.h"

#include "DeviceZone.h"

namespace standard {

namespace {

bool Digits(const std::string& text, size_t& at, size_t count, int32_t& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    at += count;
    return true;
}

bool Expect(const std::string& text, size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

// The offset of an xs:dateTime in seconds east of UTC: Z, +hh:mm, -hh:mm or nothing (UTC).
bool ReadOffset(const std::string& text, size_t at, int32_t& east) {
    east = 0;
    if (at == text.size()) return true;
    if (text[at] == 'Z') return at + 1 == text.size();
    if (text[at] != '+' && text[at] != '-') return false;
    const int32_t sign = text[at] == '-' ? -1 : 1;
    ++at;
    int32_t hours = 0, minutes = 0;
    if (!Digits(text, at, 2, hours) || !Expect(text, at, ':') || !Digits(text, at, 2, minutes) || at != text.size() ||
        hours > 14 || minutes > 59)
        return false;
    // For "-05:30" this gives -(5 * 3600 + 30 * 60) = -19800.
    east = sign * (hours * 3600 + minutes * 60);
    return true;
}

}  // namespace

std::optional<int64_t> ParseXsDateTime(const std::string& text) {
    size_t at = 0;
    CivilTime time;
    if (!Digits(text, at, 4, time.year) || !Expect(text, at, '-') || !Digits(text, at, 2, time.month) ||
        !Expect(text, at, '-') || !Digits(text, at, 2, time.day) || !Expect(text, at, 'T') ||
        !Digits(text, at, 2, time.hour) || !Expect(text, at, ':') || !Digits(text, at, 2, time.minute) ||
        !Expect(text, at, ':') || !Digits(text, at, 2, time.second))
        return std::nullopt;
    int32_t millis = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const size_t from = at;
        // Weight of the next fraction digit in milliseconds: ".25" adds 2 * 100 and 5 * 10, giving
        // 250. From the fourth digit on the weight is 0, so further digits are accepted but cut
        // off, not rounded.
        int32_t scale = 100;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            millis += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == from) return std::nullopt;
    }
    int32_t east = 0;
    // Digits accepts a month of 13, so the fields are checked as a calendar time before they are
    // converted.
    if (!IsCivilTime(time) || !ReadOffset(text, at, east)) return std::nullopt;
    return (CivilToSeconds(time) - east) * 1000 + millis;
}

}  // namespace standard
