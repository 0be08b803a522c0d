#include "RecordTable.h"

#include "Console.h"
#include "Sizes.h"
#include "TimeText.h"

#include <cstring>

namespace recordtable {

namespace {

uint32_t Length(const RecordFileInfo& file) { return file.endTime > file.startTime ? file.endTime - file.startTime : 0; }

uint64_t SizeBytes(const RecordFileInfo& file) {
    return static_cast<uint64_t>(static_cast<uint32_t>(file.fileSizeKB)) * 1024u;
}

}  // namespace

std::string DeviceFileName(const RecordFileInfo& file) {
    return std::string(file.fileName, strnlen(file.fileName, sizeof file.fileName));
}

void Print(const RecordSpan& span, const std::vector<RecordFileInfo>& files) {
    console::Out(console::Format("recordings of channel %d from %s to %s: %zu", span.channel,
                                 timetext::FormatLocal(span.from).c_str(), timetext::FormatLocal(span.to).c_str(),
                                 files.size()));
    if (files.empty()) return;
    console::Out(console::Format("  %3s  %-19s  %-19s  %8s  %10s  %s", "#", "start", "end", "length", "size", "file"));
    for (size_t i = 0; i < files.size(); ++i) {
        const RecordFileInfo& file = files[i];
        console::Out(console::Format("  %3zu  %-19s  %-19s  %8s  %10s  %s", i + 1,
                                     timetext::FormatLocal(file.startTime).c_str(),
                                     timetext::FormatLocal(file.endTime).c_str(),
                                     timetext::FormatDuration(Length(file)).c_str(), sizes::Bytes(SizeBytes(file)).c_str(),
                                     DeviceFileName(file).c_str()));
    }
}

std::string Describe(const RecordFileInfo& file) {
    return DeviceFileName(file) + ", " + timetext::FormatLocal(file.startTime) + " to " +
           timetext::FormatLocal(file.endTime) + " (" + timetext::FormatDuration(Length(file)) + ", " +
           sizes::Bytes(SizeBytes(file)) + ")";
}

}  // namespace recordtable
