// The library's playback and download operations: the spans asked for,
// a replay stream per start, filed by handle beside the live streams.
#include "Delivery.h"
#include "Library.h"
#include "ReplaySpans.h"
#include "Trace.h"

#include <cstdio>

namespace standard {

namespace {

ReplayTargets PlaybackTargets(NetStreamDataCallback onData, void* dataUser, NetStreamPosCallback onPos,
                              void* posUser) {
    ReplayTargets targets;
    targets.onData = onData;
    targets.dataUser = dataUser;
    targets.onPos = onPos;
    targets.posUser = posUser;
    return targets;
}

}  // namespace

// The playback and download starts above and below the lock-free part all end here. byTime tells
// what request points to, NetFindCondition when true and NetFileRecord when false; the void
// pointer hides a mismatch from the compiler. A positive result is the handle, anything else a
// failed start.
int32_t Library::StartReplay(int32_t login, ReplayKind kind, const void* request, bool byTime,
                             ReplayTargets targets) {
    // A file to write is closed here until a stream owns it.
    auto refuse = [&targets](int32_t result) {
        if (targets.file != nullptr) std::fclose(targets.file);
        return result;
    };
    const auto session = FindLogin(login);
    // The null test must precede the casts below, which dereference request. A lost login is
    // refused even when its handle is still found.
    if (request == nullptr || !session || session->Lost()) return refuse(0);
    std::vector<RecordingSpan> spans;
    const bool found = byTime ? SpansOfCondition(*session, *static_cast<const NetFindCondition*>(request), spans)
                              : SpansOfFile(*session, *static_cast<const NetFileRecord*>(request), spans);
    if (!found) return refuse(0);
    const int32_t handle = NewStreamHandle();
    // The value goes back unchanged, so a caller can tell a busy library from the plain 0 of other
    // failures.
    if (handle <= 0) return refuse(handle);
    LoginSession* device = session.get();
    auto replay = std::make_shared<ReplayStream>(
        handle, session, kind, std::move(spans), targets,
        [device](const std::string& token) { return GetReplayUri(*device, token); },
        [this](LoginSession& lost) { ReportLost(lost); });
    // The stream owns targets.file by now, so refuse must not be used here: it would close the
    // same FILE twice.
    if (!replay->Start()) return 0;
    std::lock_guard<std::mutex> guard(m_lock);
    m_replays[handle] = replay;
    return handle;
}

int32_t Library::PlayBackByFile(int32_t login, const NetFileRecord* record, NetStreamPosCallback onPos,
                                NetStreamDataCallback onData, void* user) {
    return StartReplay(login, ReplayKind::kPlayback, record, false, PlaybackTargets(onData, user, onPos, user));
}

int32_t Library::PlayBackByTime(int32_t login, const NetFindCondition* condition, NetStreamDataCallback onData,
                                void* dataUser, NetStreamPosCallback onPos, void* posUser) {
    return StartReplay(login, ReplayKind::kPlayback, condition, true,
                       PlaybackTargets(onData, dataUser, onPos, posUser));
}

int32_t Library::DownloadByFileStream(int32_t login, const NetFileRecord* record, NetStreamPosCallback onPos,
                                      NetStreamRecordCallback onData, void* user) {
    ReplayTargets targets;
    targets.onRecord = onData;
    targets.onPos = onPos;
    targets.posUser = user;
    return StartReplay(login, ReplayKind::kStreamedDownload, record, false, targets);
}

int32_t Library::DownloadByFile(int32_t login, const NetFileRecord* record, const char* fileName,
                                NetDownloadPosCallback callback, void* user) {
    // These tests come before fopen because "wb" empties an existing file: a null record or an
    // unknown login leaves that file as it was.
    if (fileName == nullptr || record == nullptr || !FindLogin(login)) return 0;
    ReplayTargets targets;
    targets.file = std::fopen(fileName, "wb");
    if (targets.file == nullptr) {
        netsdk::trace::Line("download: %s cannot be created", fileName);
        return 0;
    }
    targets.onFileProgress = callback;
    targets.fileUser = user;
    // A start that fails has closed the file.
    const int32_t handle = StartReplay(login, ReplayKind::kFileDownload, record, false, targets);
    // By now the name holds an empty or unfinished file. It is closed before this removal, which
    // matters on Windows, where an open file cannot be removed this way.
    if (handle <= 0) std::remove(fileName);
    return handle;
}

// Stop runs without m_lock, since it may wait for other threads. Inside a callback the replays are
// then kept in m_finishingReplays, so that their threads can still be joined at clean-up.
void Library::EndReplays(const std::vector<std::shared_ptr<ReplayStream>>& replays) {
    for (const auto& replay : replays) replay->Stop();
    if (InsideDelivery()) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_finishingReplays.insert(m_finishingReplays.end(), replays.begin(), replays.end());
    }
}

int32_t Library::StopPlayBack(int32_t stream) {
    std::shared_ptr<ReplayStream> found;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto entry = m_replays.find(stream);
        if (entry == m_replays.end()) return 0;
        found = entry->second;
        // Taken out of the map before the stop, so a second StopPlayBack with this handle returns
        // 0 instead of stopping the stream again.
        m_replays.erase(entry);
    }
    EndReplays({found});
    return 1;
}

int32_t Library::PlayBackControl(int32_t stream, int32_t command, int32_t value) {
    std::shared_ptr<ReplayStream> found;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto entry = m_replays.find(stream);
        if (entry == m_replays.end()) return 0;
        // The copied pointer keeps the stream alive through Control if another thread stops this
        // handle once the lock is released.
        found = entry->second;
    }
    return found->Control(command, value);
}

}  // namespace standard
