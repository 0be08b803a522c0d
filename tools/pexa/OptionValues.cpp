/*
 * Turns command line options into checked values. The typed readers first get the option's bytes
 * from Text, where an absent option ends as nullopt or the fallback; a malformed or out-of-range
 * number raises a CliFailure that names the option.
 */
#include "OptionValues.h"

#include "ArgumentText.h"
#include "CliFailure.h"
#include "Console.h"
#include "NumberText.h"
#include "TimeText.h"

#include <cmath>

namespace options {

std::optional<std::string> Text(const QCommandLineParser& parser, const char* name) {
    if (!parser.isSet(name)) return std::nullopt;
    return argtext::Bytes(parser.value(name));
}

std::optional<int64_t> OptionalInt(const QCommandLineParser& parser, const char* name, int64_t min, int64_t max) {
    const auto text = Text(parser, name);
    if (!text) return std::nullopt;
    const auto value = numbertext::ParseInt(*text);
    if (!value || *value < min || *value > max)
        throw CliFailure(ExitCode::kUsage,
                         console::Format("--%s wants a whole number from %lld to %lld, not \"%s\"", name,
                                         static_cast<long long>(min), static_cast<long long>(max), text->c_str()));
    return value;
}

// The fallback is not checked against the range, so it may lie outside it, for instance to mark an
// absent option.
int64_t Int(const QCommandLineParser& parser, const char* name, int64_t min, int64_t max, int64_t fallback) {
    return OptionalInt(parser, name, min, max).value_or(fallback);
}

double Seconds(const QCommandLineParser& parser, const char* name, double max, double fallback) {
    const auto text = Text(parser, name);
    if (!text) return fallback;
    // QString reads the C locale's decimal point, whatever the user's locale.
    bool ok = false;
    const double value = QString::fromLatin1(text->c_str()).toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > max)
        throw CliFailure(ExitCode::kUsage,
                         console::Format("--%s wants seconds from 0 to %g, not \"%s\"", name, max, text->c_str()));
    return value;
}

std::optional<uint32_t> Time(const QCommandLineParser& parser, const char* name) {
    const auto text = Text(parser, name);
    if (!text) return std::nullopt;
    // The temporary string with the dashed name lives until Parse returns.
    return timetext::Parse(*text, ("--" + std::string(name)).c_str());
}

}  // namespace options
