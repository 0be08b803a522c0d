// Record search: one search at a time on the manager's long-lived worker
// thread. A search counts as running from its start until its report begins.
#include "frame/CDeviceManager.h"
#include "frame/CMyThread.h"
#include "frame/ClientCall.h"
#include "recordings/TimeConversion.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kSearchWaitMs = 5000;
constexpr size_t kDeviceFileNameLength = sizeof(NetFileRecord::fileName);  // 108

// What the worker thread owns for one search.
struct SearchRequest {
    RecordQuery query;
    std::shared_ptr<CDeviceManager> manager;  // alive until the report has returned
};

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

void FillResult(const RecordQuery& query, const NetFileRecord& record, const FileTimeConverter& times,
                RecordFileInfo& file) {
    file.deviceTag = query.deviceTag;
    file.recordType = static_cast<uint8_t>(query.recordType);
    file.channel = static_cast<uint8_t>(record.channel);
    std::memcpy(file.fileName, record.fileName, kDeviceFileNameLength);
    file.startTime = times.FromNetFileTime(record.startTime);
    file.endTime = times.FromNetFileTime(record.endTime);
    file.fileSizeKB = record.fileSizeKB;
}

}  // namespace

int32_t CDeviceManager::QueryRecordFile(const RecordQuery* query, RecordQueryCallback callback, void* user) {
    if (query == nullptr) return -1;
    std::shared_ptr<CDeviceManager> self = GetInstance();
    if (self.get() != this) return -1;
    QMutexLocker locker(&m_searchLock);
    if (m_searchPending) return -1;
    auto* request = new SearchRequest{*query, std::move(self)};
    m_searchPending = true;
    m_searchCallback = callback;
    m_searchUser = user;
    CMyThread::ReapFinished();
    m_worker->Post(&CDeviceManager::QueryThreadProc, request);
    return 0;
}

int32_t CDeviceManager::QueryThreadProc(void* argument) {
    std::unique_ptr<SearchRequest> request(static_cast<SearchRequest*>(argument));
    if (!request || !request->manager) return 0;
    CDeviceManager& manager = *request->manager;
    const RecordQuery& query = request->query;

    const int32_t capacity = query.maxCount;
    std::unique_ptr<RecordFileInfo, FreeDeleter> files;
    std::unique_ptr<NetFileRecord, FreeDeleter> records;
    if (capacity > 0) {
        const auto n = static_cast<size_t>(capacity);
        files.reset(static_cast<RecordFileInfo*>(std::calloc(n, sizeof(RecordFileInfo))));
        records.reset(static_cast<NetFileRecord*>(std::calloc(n, sizeof(NetFileRecord))));
    }

    RecordFileInfo* result = nullptr;
    int32_t count = -1;
    if (files && records) {
        NetFindCondition condition;
        std::memset(&condition, 0, sizeof condition);
        condition.channel = query.channel;
        condition.recordType = query.recordType;
        ToNetTime(query.startTime, condition.startTime);
        ToNetTime(query.endTime, condition.endTime);
        condition.reservedTail = 0;
        int32_t found = 0;
        if (NETSDK_FindFile(query.loginHandle, &condition, records.get(), capacity, &found, kSearchWaitMs) > 0) {
            count = found < 0 ? 0 : (found > capacity ? capacity : found);
            const FileTimeConverter times;
            for (int32_t i = 0; i < count; ++i) FillResult(query, records.get()[i], times, files.get()[i]);
            result = files.get();
        }
    }

    // From here on the search is done: the next one may start (it runs once
    // this report has returned) and may replace the callback, so the report
    // takes its callback first.
    RecordQueryCallback callback;
    void* user;
    {
        QMutexLocker locker(&manager.m_searchLock);
        callback = manager.m_searchCallback;
        user = manager.m_searchUser;
        manager.m_searchPending = false;
    }
    clientcall::Invoke(callback, static_cast<const RecordFileInfo*>(result), count, user);
    return 0;
}
