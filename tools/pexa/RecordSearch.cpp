/*
 * Makes the adapter's asynchronous record search look like a plain call. SearchRecordings passes a
 * SearchReport to the adapter, Start repeats the request until it is accepted, and AwaitReport
 * polls until the callback has filled the report. The session keeps the report, because the
 * callback may still come after the wait was given up.
 */
#include "RecordSearch.h"

#include "AdapterSession.h"
#include "CliFailure.h"
#include "Wakeup.h"

#include <chrono>
#include <mutex>

namespace {

// The adapter waits 5 s for the device; this leaves it ample time.
constexpr std::chrono::seconds kReportWait{30};
// How long Start keeps trying while the adapter turns the query down.
constexpr std::chrono::seconds kStartWait{5};
constexpr int kPollMs = 100;

// Where the search thread leaves the result.
class SearchReport {
public:
    // Called by the adapter, so no exception may leave it. If storing fails, the report never
    // arrives and AwaitReport runs into its deadline.
    static void OnResult(const RecordFileInfo* files, int32_t count, void* user) {
        try {
            static_cast<SearchReport*>(user)->Store(files, count);
        } catch (...) {
        }
    }

    bool Arrived() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_arrived;
    }
    // -1 for a failed search.
    int32_t Count() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_count;
    }
    // Moves the list out, so it is meant to be called once, after Arrived.
    std::vector<RecordFileInfo> TakeFiles() {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::move(m_files);
    }

private:
    void Store(const RecordFileInfo* files, int32_t count) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (files != nullptr && count > 0) m_files.assign(files, files + count);
            // Null files mean a failed search; a count of 0 with a list means that nothing was
            // found.
            m_count = files == nullptr ? -1 : count;
            m_arrived = true;
        }
        // Outside the lock, so a woken thread need not wait for it.
        wakeup::Notify();
    }

    std::mutex m_lock;  // guards the fields below
    bool m_arrived = false;
    int32_t m_count = -1;
    std::vector<RecordFileInfo> m_files;
};

RecordQuery BuildQuery(const AdapterSession& session, const RecordSpan& span) {
    RecordQuery query{};
    query.loginHandle = session.LoginHandle();
    query.channel = span.channel;
    query.startTime = span.from;
    query.endTime = span.to;
    query.recordType = span.type;
    query.maxCount = span.max;
    return query;
}

void Start(AdapterSession& session, const RecordQuery& query, SearchReport& report) {
    // Only one search runs at a time in the process; the previous one may
    // still be winding down.
    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    while (session.Api().QueryRecrodFile(&query, &SearchReport::OnResult, &report) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            throw CliFailure(ExitCode::kFailed, "the adapter is busy with another record search");
        wakeup::Wait(kPollMs);
    }
}

void AwaitReport(AdapterSession& session, SearchReport& report) {
    const auto deadline = std::chrono::steady_clock::now() + kReportWait;
    // Arrival is tested first, so a result already stored is used even if the device has since
    // disconnected.
    while (!report.Arrived()) {
        if (wakeup::Interrupted())
            throw CliFailure(StoppedBySignal(wakeup::StopSignal()),
                             std::string("record search stopped by ") + wakeup::StopReason());
        if (session.Disconnected() || std::chrono::steady_clock::now() > deadline)
            throw CliFailure(ExitCode::kNotAnswering, "the device stopped answering the record search");
        wakeup::Wait(kPollMs);
    }
}

}  // namespace

std::vector<RecordFileInfo> SearchRecordings(AdapterSession& session, const RecordSpan& span) {
    session.RequireChannel(span.channel);
    auto& report = session.Keep(std::make_shared<SearchReport>());
    const RecordQuery query = BuildQuery(session, span);
    Start(session, query, report);
    AwaitReport(session, report);
    // As with a refused playback, the session tells a lost connection from a real refusal.
    if (report.Count() < 0) {
        if (session.DisconnectedAfterRefusal())
            throw CliFailure(ExitCode::kNotAnswering, "the device stopped answering the record search");
        throw CliFailure(ExitCode::kFailed, "the device refused the record search");
    }
    return report.TakeFiles();
}
