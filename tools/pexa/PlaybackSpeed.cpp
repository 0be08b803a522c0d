/*
 * Turns a typed speed into a direction code and a power of two, and turns that pair back into
 * text. Parse strips the notation down to a plain number, which Exponent must then accept.
 */
#include "PlaybackSpeed.h"

#include "CliFailure.h"
#include "NumberText.h"

namespace {

// n when value is 2^n with n from 0 to kMaxExponent, else -1.
int32_t Exponent(int64_t value) {
    for (int32_t n = 0; n <= PlaybackSpeed::kMaxExponent; ++n)
        if (value == (int64_t{1} << n)) return n;
    return -1;
}

}  // namespace

PlaybackSpeed PlaybackSpeed::Parse(const std::string& text) {
    std::string number = text;
    const bool fraction = number.rfind("1/", 0) == 0;
    if (fraction) number = number.substr(2);
    // Only a whole factor may lose its x: "4x" becomes "4", while "1/4x" keeps it.
    if (!fraction && !number.empty() && (number.back() == 'x' || number.back() == 'X')) number.pop_back();
    const auto value = numbertext::ParseInt(number);
    const int32_t exponent = value ? Exponent(*value) : -1;
    if (exponent < 0)
        throw CliFailure(ExitCode::kUsage,
                         "--speed wants 1, 2, 4, 8 or 16 (times faster) or 1/2, 1/4, 1/8, 1/16, not \"" + text + "\"");
    PlaybackSpeed speed;
    // "1/4" gives kSlowerCode with exponent 2.
    speed.code = fraction ? kSlowerCode : kFasterCode;
    speed.exponent = exponent;
    return speed;
}

std::string PlaybackSpeed::ToString() const {
    const int factor = 1 << exponent;
    // Exponent 0 is normal speed under either code, hence "1x".
    if (code == kSlowerCode && exponent > 0) return "1/" + std::to_string(factor);
    return std::to_string(factor) + "x";
}
