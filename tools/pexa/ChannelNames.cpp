/*
 * Reads the names of a device's channels in one configuration call and turns them into text lines
 * or JSON. Read asks for UTF-8 names and ReadRaw for the device's bytes; both fill all 32 slots,
 * and a caller passes ShownCount to the printing functions to cut the list. The session must be
 * logged in, since both reads use its log-in handle.
 */
#include "ChannelNames.h"

#include "AdapterSession.h"
#include "Console.h"
#include "JsonOutput.h"

#include <QJsonObject>

#include <algorithm>
#include <cstring>
#include <vector>

namespace channelnames {

namespace {

constexpr int32_t kNamesType = 1;
constexpr size_t kRawNameSize = 64;
constexpr size_t kRawSize = kRawNameSize * kChannels;
constexpr uint8_t kUntouched = 0xA5;

// The loop variable is unsigned so that a byte such as 0xCE prints as CE; a negative char would be
// widened and print as FFFFFFCE.
std::string Hex(const std::string& bytes) {
    std::string text;
    for (unsigned char byte : bytes) text += console::Format("%02X", byte);
    return text;
}

// The adapter puts U+FFFD where a device byte does not decode in the
// character set it reads device texts in.
bool HasUndecoded(const Names& names) {
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.find("\xEF\xBF\xBD") != std::string::npos; });
}

}  // namespace

std::optional<Names> Read(const AdapterSession& session) {
    std::array<ChannelNameEntry, kChannels> entries{};
    if (session.Api().GetDevConfig(session.LoginHandle(), kNamesType, 0, entries.data(), 0, 0, 0) == 0)
        return std::nullopt;
    Names names;
    for (int i = 0; i < kChannels; ++i) {
        const ChannelNameEntry& entry = entries[static_cast<size_t>(i)];
        // A name that fills its field has no terminating zero, so strnlen stops at the field's
        // size.
        names[static_cast<size_t>(i)] = std::string(entry.name, strnlen(entry.name, sizeof entry.name));
    }
    if (HasUndecoded(names))
        console::Err("pexa: hint: some channel names do not decode in this locale's character set; set "
                     "PEXA_DEVICE_CHARSET to the device's (for example PEXA_DEVICE_CHARSET=GBK)");
    return names;
}

std::optional<RawNames> ReadRaw(const AdapterSession& session) {
    std::vector<uint8_t> buffer(kRawSize, kUntouched);
    session.Api().GetDevConfig(session.LoginHandle(), kNamesType, 0, buffer.data(), 0, 0, 1);
    // One changed byte anywhere in the 2048 is enough to count as an answer; the call's own result
    // is not used.
    if (std::all_of(buffer.begin(), buffer.end(), [](uint8_t byte) { return byte == kUntouched; }))
        return std::nullopt;
    RawNames names;
    for (size_t i = 0; i < kChannels; ++i) {
        const char* field = reinterpret_cast<const char*>(buffer.data() + i * kRawNameSize);
        names[i] = std::string(field, strnlen(field, kRawNameSize));
    }
    return names;
}

// A device that reports 0 or fewer channels gets all 32 slots listed; 16 gives 16 and 64 gives 32.
int ShownCount(const AdapterSession& session) {
    const int32_t channels = session.Info().channelTotal;
    return channels <= 0 ? kChannels : std::min<int>(channels, kChannels);
}

// count must not exceed 32, as the array is indexed unchecked; ShownCount keeps to that.
void Print(const Names& names, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string& name = names[static_cast<size_t>(i)];
        console::OutDeviceText(console::Format("  %2d  %s", i, name.empty() ? "(no name)" : name.c_str()));
    }
}

void PrintRaw(const RawNames& names, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string& name = names[static_cast<size_t>(i)];
        console::Out(console::Format("  %2d  %s", i, name.empty() ? "(no name)" : Hex(name).c_str()));
    }
}

QJsonArray ToJson(const Names& names, int count) {
    QJsonArray entries;
    for (int i = 0; i < count; ++i)
        entries.append(QJsonObject{{"channel", i}, {"name", jsonoutput::Text(names[static_cast<size_t>(i)])}});
    return entries;
}

// An empty name gives an empty hex string here, not the "(no name)" of PrintRaw.
QJsonArray RawToJson(const RawNames& names, int count) {
    QJsonArray entries;
    for (int i = 0; i < count; ++i)
        entries.append(QJsonObject{{"channel", i}, {"hex", QString::fromStdString(Hex(names[static_cast<size_t>(i)]))}});
    return entries;
}

}  // namespace channelnames
