// Option values checked and converted, with a clear message when they are
// malformed.
#pragma once

#include <QCommandLineParser>

#include <cstdint>
#include <optional>
#include <string>

namespace options {

// The option's bytes, if given.
std::optional<std::string> Text(const QCommandLineParser& parser, const char* name);
// A whole number from `min` to `max`; `fallback` when the option is absent.
// Throws CliFailure (usage) otherwise.
int64_t Int(const QCommandLineParser& parser, const char* name, int64_t min, int64_t max, int64_t fallback);
std::optional<int64_t> OptionalInt(const QCommandLineParser& parser, const char* name, int64_t min, int64_t max);
// Seconds, whole or with a fraction ("2.5"), from 0 to `max`.
double Seconds(const QCommandLineParser& parser, const char* name, double max, double fallback);
// A calendar time (see TimeText); absent gives nullopt.
std::optional<uint32_t> Time(const QCommandLineParser& parser, const char* name);

}  // namespace options
