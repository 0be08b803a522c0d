/*
 * Renders found recordings as a text table, as JSON or as a one-line description. All three take
 * the length and the file name from the same helpers, so these agree between the forms. Both lists
 * number the recordings from 1 in the order of the vector, so that order must be kept for the
 * numbers to match.
 */
#include "RecordTable.h"

#include "Console.h"
#include "JsonOutput.h"
#include "Sizes.h"
#include "TimeText.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstring>

namespace recordtable {

namespace {

// The subtraction is unsigned, so an end before the start would wrap: start 100 and end 90 give 0
// here instead of 4294967286.
uint32_t Length(const RecordFileInfo& file) { return file.endTime > file.startTime ? file.endTime - file.startTime : 0; }

// The inner cast reads the field as unsigned, so a set top bit is not sign-extended. Widening
// before the multiplication matters from 4194304 KB on, where the byte count no longer fits 32
// bits.
uint64_t SizeBytes(const RecordFileInfo& file) {
    return static_cast<uint64_t>(static_cast<uint32_t>(file.fileSizeKB)) * 1024u;
}

}  // namespace

std::string DeviceFileName(const RecordFileInfo& file) {
    // The length is bounded by the array, so a name that fills it without a terminating null is
    // not read past its end.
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

// {"channel": 0, "from": "...", "fromSeconds": N, "to": ..., "toSeconds": N,
//  "recordings": [{"index": 1, "channel": 0, "start": ..., "startSeconds": N,
//                  "end": ..., "endSeconds": N, "seconds": N, "fileSizeKB": N,
//                  "fileName": "..."}, ...]}
void PrintJson(const RecordSpan& span, const std::vector<RecordFileInfo>& files) {
    QJsonArray recordings;
    for (size_t i = 0; i < files.size(); ++i) {
        const RecordFileInfo& file = files[i];
        // QJsonValue has no constructor for unsigned types, so the index and the length are passed
        // as qint64.
        QJsonObject recording{{"index", static_cast<qint64>(i + 1)}, {"channel", file.channel}};
        jsonoutput::AddTime(recording, "start", file.startTime);
        jsonoutput::AddTime(recording, "end", file.endTime);
        recording.insert("seconds", static_cast<qint64>(Length(file)));
        recording.insert("fileSizeKB", file.fileSizeKB);
        recording.insert("fileName", jsonoutput::Text(DeviceFileName(file)));
        recordings.append(recording);
    }
    QJsonObject object{{"channel", span.channel}};
    jsonoutput::AddTime(object, "from", span.from);
    jsonoutput::AddTime(object, "to", span.to);
    // Inserted even when empty, so a reader of the JSON finds the list in either case.
    object.insert("recordings", recordings);
    jsonoutput::Print(object);
}

std::string Describe(const RecordFileInfo& file) {
    return DeviceFileName(file) + ", " + timetext::FormatLocal(file.startTime) + " to " +
           timetext::FormatLocal(file.endTime) + " (" + timetext::FormatDuration(Length(file)) + ", " +
           sizes::Bytes(SizeBytes(file)) + ")";
}

}  // namespace recordtable
