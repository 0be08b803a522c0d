/*
 * Answers a file search by resolving the login to its connected device, turning the condition into
 * a time span, and copying the matching recordings into the caller's array. The matching itself is
 * left to the recording catalog.
 */
#include "RecordOperations.h"

#include "LoginTable.h"
#include "RecordingCatalog.h"

namespace netsdk {

namespace {

constexpr int32_t kFound = 1;
constexpr int32_t kNotFound = 0;

}  // namespace

RecordOperations::RecordOperations(const LoginTable& logins) : m_logins(logins) {}

int32_t RecordOperations::FindFile(int32_t login, const NetFindCondition* condition, NetFileRecord* files,
                                   int32_t capacity, int32_t* found) {
    // Set first, so that each refusal below leaves a count of 0.
    if (found != nullptr) *found = 0;
    // A null array is accepted with capacity 0; the search then succeeds with nothing written.
    if (condition == nullptr || (files == nullptr && capacity > 0)) return kNotFound;
    const std::optional<SimDevice> device = m_logins.ConnectedDeviceOf(login);
    const std::optional<TimeSpan> span = SpanOf(*condition);
    if (!device || !device->content || !device->content->HasChannel(condition->channel) || !span) return kNotFound;
    const std::vector<const SimRecording*> recordings =
        FindRecordings(*device->content, condition->channel, condition->recordType, *span);
    int32_t written = 0;
    for (const SimRecording* recording : recordings) {
        if (written >= capacity) break;
        files[written++] = FileRecordOf(*recording);
    }
    if (found != nullptr) *found = written;
    // A valid search that matches no recording also returns 1, with a count of 0.
    return kFound;
}

}  // namespace netsdk
