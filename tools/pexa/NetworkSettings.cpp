/*
 * Carries the network settings of a DeviceNetConfig between the command line, the console and
 * JSON. AddSetOptions must run before the parser reads the command line, since AnyChange and
 * ApplyChanges only query it. ApplyChanges edits a config in place and leaves fields without an
 * option as they are, so it expects one already filled. Differences compares two configs by the
 * text Print would show. The text fields are fixed char arrays, read with a length bound and
 * written with a terminator.
 */
#include "NetworkSettings.h"

#include "CliFailure.h"
#include "Console.h"
#include "NumberText.h"
#include "OptionValues.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <cstring>
#include <utility>

namespace networksettings {

namespace {

// AnyChange looks at these names alone, so an option added to AddSetOptions and ApplyChanges must
// be added here too.
const char* const kChangeOptions[] = {"address", "mask", "gateway", "port", "data-port", "label", "flags"};

// Stops at the terminator or at `size`, so a field filled to its last byte is still read within
// its bounds.
std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Splitting keeps empty parts, so 1..2.3 has four parts and fails on the empty one. ParseInt takes
// a sign, hence the extra check that refuses +1 or -0; the length limit refuses 0001, while 010
// passes as ten.
bool IsDottedQuad(const std::string& text) {
    const QStringList parts = QString::fromLatin1(text.c_str()).split('.');
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        const auto value = numbertext::ParseInt(part.toStdString());
        if (part.isEmpty() || part.size() > 3 || !value || *value < 0 || *value > 255 || part.startsWith('+') ||
            part.startsWith('-'))
            return false;
    }
    return true;
}

// Clears the whole field first so that nothing of a longer old text remains, then copies at most N
// - 1 bytes, which leaves a zero at the end. Longer text is cut silently, so callers check the
// length.
template <size_t N>
void SetText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// An accepted quad has at most 15 characters, so it fits the 20-byte field uncut.
void SetAddress(const QCommandLineParser& parser, const char* name, char (&field)[20]) {
    const auto text = options::Text(parser, name);
    if (!text) return;
    if (!IsDottedQuad(*text))
        throw CliFailure(ExitCode::kUsage, console::Format("--%s wants an IPv4 address such as 192.168.1.10, not \"%s\"",
                                                           name, text->c_str()));
    SetText(field, *text);
}

void SetFlags(const QCommandLineParser& parser, uint8_t (&flags)[4]) {
    const auto text = options::Text(parser, "flags");
    if (!text) return;
    const QStringList parts = QString::fromLatin1(text->c_str()).split(',');
    bool ok = parts.size() == 4;
    // The numbers are gathered here first, so a bad fourth one leaves `flags` unchanged.
    uint8_t values[4] = {};
    // The loop tests `ok` first, so `parts` is not indexed when the count is wrong.
    for (int i = 0; ok && i < 4; ++i) {
        const auto value = numbertext::ParseInt(parts[i].trimmed().toStdString());
        ok = value && *value >= 0 && *value <= 255;
        if (ok) values[i] = static_cast<uint8_t>(*value);
    }
    if (!ok) throw CliFailure(ExitCode::kUsage, "--flags wants four numbers from 0 to 255, as 1,0,1,0");
    std::memcpy(flags, values, sizeof values);
}

}  // namespace

void AddSetOptions(QCommandLineParser& parser) {
    parser.addOption({"address", "New IPv4 address.", "A.B.C.D"});
    parser.addOption({"mask", "New network mask.", "A.B.C.D"});
    parser.addOption({"gateway", "New gateway.", "A.B.C.D"});
    parser.addOption({"port", "New service port.", "N"});
    parser.addOption({"data-port", "New data port.", "N"});
    parser.addOption({"label", "New label (at most 31 bytes).", "TEXT"});
    parser.addOption({"flags", "The four network flags, as 1,0,1,0.", "A,B,C,D"});
}

bool AnyChange(const QCommandLineParser& parser) {
    for (const char* name : kChangeOptions)
        if (parser.isSet(name)) return true;
    return false;
}

// Options are applied one by one, so a throw leaves the earlier ones already written to `config`.
void ApplyChanges(const QCommandLineParser& parser, DeviceNetConfig& config) {
    SetAddress(parser, "address", config.addressA);
    SetAddress(parser, "mask", config.addressB);
    SetAddress(parser, "gateway", config.addressC);
    if (const auto port = options::OptionalInt(parser, "port", 0, 65535)) config.value92 = static_cast<int32_t>(*port);
    if (const auto port = options::OptionalInt(parser, "data-port", 0, 65535))
        config.value96 = static_cast<int32_t>(*port);
    if (const auto label = options::Text(parser, "label")) {
        // SetText would cut a longer label without a message; one byte of the field stays reserved
        // for the terminator.
        if (label->size() >= sizeof config.text)
            throw CliFailure(ExitCode::kUsage, console::Format("--label takes at most %zu bytes", sizeof config.text - 1));
        SetText(config.text, *label);
    }
    SetFlags(parser, config.flags);
}

void Print(const DeviceNetConfig& config) {
    console::Out("  address    " + Field(config.addressA, sizeof config.addressA));
    console::Out("  mask       " + Field(config.addressB, sizeof config.addressB));
    console::Out("  gateway    " + Field(config.addressC, sizeof config.addressC));
    console::Out(console::Format("  port       %d", config.value92));
    console::Out(console::Format("  data port  %d", config.value96));
    console::Out("  label      " + Field(config.text, sizeof config.text));
    console::Out(console::Format("  flags      %u,%u,%u,%u", config.flags[0], config.flags[1], config.flags[2],
                                 config.flags[3]));
}

std::vector<std::string> Differences(const DeviceNetConfig& sent, const DeviceNetConfig& reported) {
    const auto flags = [](const DeviceNetConfig& config) {
        return console::Format("%u,%u,%u,%u", config.flags[0], config.flags[1], config.flags[2], config.flags[3]);
    };
    // Everything becomes text before the comparison, so leftover bytes behind a terminator do not
    // count as a difference.
    const std::pair<const char*, std::pair<std::string, std::string>> fields[] = {
        {"address", {Field(sent.addressA, sizeof sent.addressA), Field(reported.addressA, sizeof reported.addressA)}},
        {"mask", {Field(sent.addressB, sizeof sent.addressB), Field(reported.addressB, sizeof reported.addressB)}},
        {"gateway", {Field(sent.addressC, sizeof sent.addressC), Field(reported.addressC, sizeof reported.addressC)}},
        {"port", {std::to_string(sent.value92), std::to_string(reported.value92)}},
        {"data port", {std::to_string(sent.value96), std::to_string(reported.value96)}},
        {"label", {Field(sent.text, sizeof sent.text), Field(reported.text, sizeof reported.text)}},
        {"flags", {flags(sent), flags(reported)}},
    };
    std::vector<std::string> differences;
    for (const auto& [name, values] : fields)
        if (values.first != values.second)
            differences.push_back(std::string(name) + " (sent " + values.first + ", reported " + values.second + ")");
    return differences;
}

QJsonObject ToJson(const DeviceNetConfig& config) {
    // The explicit length keeps fromUtf8 from reading past a field that has no terminator.
    const auto text = [](const char* field, size_t size) { return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, size))); };
    return QJsonObject{{"address", text(config.addressA, sizeof config.addressA)},
                       {"mask", text(config.addressB, sizeof config.addressB)},
                       {"gateway", text(config.addressC, sizeof config.addressC)},
                       {"port", config.value92},
                       {"dataPort", config.value96},
                       {"label", text(config.text, sizeof config.text)},
                       {"flags", QJsonArray{config.flags[0], config.flags[1], config.flags[2], config.flags[3]}}};
}

}  // namespace networksettings
