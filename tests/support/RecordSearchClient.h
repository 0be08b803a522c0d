// A record search through the export, as a client makes it, waiting for its
// report.
#pragma once

#include "support/NetLibFixture.h"

namespace testsupport {

struct FoundRecords {
    Counter done;
    std::vector<RecordFileInfo> files;
    static void Callback(const RecordFileInfo* files, int32_t count, void* user) {
        auto* self = static_cast<FoundRecords*>(user);
        for (int32_t i = 0; files != nullptr && i < count; ++i) self->files.push_back(files[i]);
        self->done.Add();
    }
};

// Searches `channel` of `login` over all times for up to `maxCount` files;
// false when the search is refused or its report does not come.
inline bool SearchRecords(int32_t login, int32_t channel, int32_t maxCount, std::vector<RecordFileInfo>& files) {
    RecordQuery query{};
    query.loginHandle = login;
    query.channel = channel;
    query.startTime = 0;
    query.endTime = 0xFFFFFF00u;
    query.maxCount = maxCount;
    FoundRecords found;
    if (Pexa_QueryRecrodFile(&query, &FoundRecords::Callback, &found) != 0 || !found.done.WaitFor(1)) return false;
    files = found.files;
    return true;
}

}  // namespace testsupport
