// Channel names, read through configuration type 1: UTF-8 from the adapter,
// shown in the user's code page.
#pragma once

#include <QJsonArray>

#include <array>
#include <optional>
#include <string>

class AdapterSession;

namespace channelnames {

constexpr int kChannels = 32;
using Names = std::array<std::string, kChannels>;  // UTF-8
using RawNames = std::array<std::string, kChannels>;  // the device's bytes, up to 64 each

std::optional<Names> Read(const AdapterSession& session);
// The device's own bytes (the raw flag); the adapter answers false for it
// but fills the buffer, so an untouched buffer tells failure.
std::optional<RawNames> ReadRaw(const AdapterSession& session);
// How many channels to list: those the device reports, at most 32.
int ShownCount(const AdapterSession& session);
void Print(const Names& names, int count);
void PrintRaw(const RawNames& names, int count);
// [{"channel": 0, "name": "..."}, ...] for the first `count`; raw names carry
// "hex" in place of "name".
QJsonArray ToJson(const Names& names, int count);
QJsonArray RawToJson(const RawNames& names, int count);

}  // namespace channelnames
