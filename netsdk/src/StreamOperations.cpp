/*
 * Starts, controls and ends live, playback and download streams. A start checks the login and the
 * request, builds a record of the client's callbacks and a set-up for the pump, and StartSimulated
 * files the first and starts the second under a new handle. A scripted start only files the
 * record, with no pump. Ending removes the record, then waits for deliveries in progress and ends
 * the pump. One lock covers numbering, filing and removal, and is released before waiting.
 */
#include "StreamOperations.h"

#include "DeliverySettings.h"
#include "DeliveryTargets.h"
#include "LoginTable.h"
#include "RecordingCatalog.h"
#include "StreamPumps.h"
#include "StreamTable.h"

#include <cstdio>
#include <limits>

namespace netsdk {

namespace {

constexpr int32_t kNotStarted = 0;

// A scripted start files the handle it returns, if above 0.
int32_t FileScripted(DeliveryTargets& targets, int32_t stream, const StreamRecord& record) {
    // Handles start at 1, so a scripted 0 or negative result is a failed start and leaves nothing
    // to deliver to.
    if (stream > 0) targets.PutStream(stream, record);
    return stream;
}

StreamRecord Record(StreamKind kind, int32_t login) {
    StreamRecord record;
    record.kind = kind;
    record.login = login;
    return record;
}

PumpSetup Setup(PumpKind kind, int32_t login, int32_t channel, StreamProgram program) {
    PumpSetup setup;
    setup.kind = kind;
    setup.login = login;
    setup.channel = channel;
    setup.program = std::move(program);
    return setup;
}

bool IsStreamSelector(int32_t selector) { return selector == 0 || selector == 1; }

}  // namespace

StreamOperations::StreamOperations(DeliveryTargets& targets, const LoginTable& logins, StreamPumps& pumps,
                                   const DeliverySettings& settings)
    : m_targets(targets), m_logins(logins), m_pumps(pumps), m_settings(settings) {}

int32_t StreamOperations::StartLive(int32_t login, const LiveClientInfo* info, std::optional<int32_t> scripted) {
    const StreamRecord record = Record(StreamKind::Live, login);
    // The script is followed before any check, so a scripted start succeeds even for an unknown
    // login or a null request.
    if (scripted) return FileScripted(m_targets, *scripted, record);
    const std::optional<SimDevice> device = m_logins.ConnectedDeviceOf(login);
    // A device without content can be logged in to but has nothing to play.
    if (info == nullptr || !device || !device->content || !IsStreamSelector(info->streamSelector))
        return kNotStarted;
    auto source = device->content->LiveSource(info->channel);
    if (!source) return kNotStarted;
    // Live media has no end of its own: the program is endless, unlike those made from recordings.
    return StartSimulated(record,
                          Setup(PumpKind::Live, login, info->channel, StreamProgram::Endless(std::move(source))));
}

int32_t StreamOperations::PlayBackByFile(int32_t login, const NetFileRecord* file, NetStreamPosCallback onPos,
                                         NetStreamDataCallback onData, void* user,
                                         std::optional<int32_t> scripted) {
    StreamRecord record = Record(StreamKind::Playback, login);
    record.onData = onData;
    record.dataUser = user;
    record.onPos = onPos;
    // The single user pointer serves both callbacks; PlayBackByTime takes one for each.
    record.posUser = user;
    if (scripted) return FileScripted(m_targets, *scripted, record);
    const std::optional<SimDevice> device = m_logins.ConnectedDeviceOf(login);
    if (file == nullptr || !device || !device->content) return kNotStarted;
    // `device` is a copy that shares the content, so it keeps the content alive while the
    // recording is used below.
    const SimRecording* recording = FindRecording(*device->content, *file);
    if (recording == nullptr) return kNotStarted;
    return StartSimulated(record, Setup(PumpKind::Playback, login, file->channel, ProgramOf(*recording)));
}

int32_t StreamOperations::DownloadByFileStream(int32_t login, const NetFileRecord* file, NetStreamPosCallback onPos,
                                               NetStreamRecordCallback onData, void* user,
                                               std::optional<int32_t> scripted) {
    StreamRecord record = Record(StreamKind::Download, login);
    // Stream downloads deliver through onRecord, not the onData that playback uses, because the
    // two callback types differ.
    record.onRecord = onData;
    record.recordUser = user;
    record.onPos = onPos;
    record.posUser = user;
    if (scripted) return FileScripted(m_targets, *scripted, record);
    const std::optional<SimDevice> device = m_logins.ConnectedDeviceOf(login);
    if (file == nullptr || !device || !device->content) return kNotStarted;
    const SimRecording* recording = FindRecording(*device->content, *file);
    if (recording == nullptr) return kNotStarted;
    return StartSimulated(record, Setup(PumpKind::StreamDownload, login, file->channel, ProgramOf(*recording)));
}

int32_t StreamOperations::PlayBackByTime(int32_t login, const NetFindCondition* condition,
                                         NetStreamDataCallback onData, void* dataUser, NetStreamPosCallback onPos,
                                         void* posUser, std::optional<int32_t> scripted) {
    StreamRecord record = Record(StreamKind::Playback, login);
    record.onData = onData;
    record.dataUser = dataUser;
    record.onPos = onPos;
    record.posUser = posUser;
    if (scripted) return FileScripted(m_targets, *scripted, record);
    const std::optional<SimDevice> device = m_logins.ConnectedDeviceOf(login);
    if (condition == nullptr || !device || !device->content) return kNotStarted;
    const std::optional<TimeSpan> span = SpanOf(*condition);
    if (!span) return kNotStarted;
    // The span is used twice: to find the recordings and to build the program from them.
    StreamProgram program = ProgramOf(
        FindRecordings(*device->content, condition->channel, condition->recordType, *span), *span);
    // A span without media is refused here, before it takes a handle.
    if (program.Empty()) return kNotStarted;
    return StartSimulated(record, Setup(PumpKind::Playback, login, condition->channel, std::move(program)));
}

int32_t StreamOperations::DownloadByFile(int32_t login, const NetFileRecord* file, const char* fileName,
                                         NetDownloadPosCallback callback, void* user) {
    const std::optional<SimDevice> device = m_logins.ConnectedDeviceOf(login);
    if (file == nullptr || fileName == nullptr || !device || !device->content) return kNotStarted;
    const SimRecording* recording = FindRecording(*device->content, *file);
    if (recording == nullptr) return kNotStarted;
    // Opened only after every check has passed, as "wb" empties an existing file: a refused
    // request leaves it as it was.
    std::FILE* output = std::fopen(fileName, "wb");
    if (output == nullptr) return kNotStarted;
    StreamRecord record = Record(StreamKind::Download, login);
    record.onFileProgress = callback;
    record.fileProgressUser = user;
    PumpSetup setup = Setup(PumpKind::FileDownload, login, file->channel, ProgramOf(*recording));
    // The open file goes with the set-up from here on. StartSimulated closes it when no handle can
    // be given.
    setup.file = output;
    const int32_t stream = StartSimulated(record, std::move(setup));
    // A failed start leaves no empty file behind.
    if (stream <= 0) std::remove(fileName);
    return stream;
}

// Files the record before starting the pump, so the first delivery already finds its target. Takes
// over the set-up, including its open file, and undoes the filing when the pump does not start.
int32_t StreamOperations::StartSimulated(const StreamRecord& record, PumpSetup setup) {
    const StreamFamily family = record.kind == StreamKind::Live ? StreamFamily::Live : StreamFamily::Recorded;
    int32_t stream = 0;
    {
        // Held over filing and starting together, so that EndStream cannot remove the record in
        // between and miss the pump.
        std::lock_guard<std::mutex> guard(m_handleLock);
        StreamRecord numbered = record;
        // Handles can be reused but serials keep counting. Record and pump carry the same serial,
        // which tells this stream from an earlier one with the same handle.
        numbered.serial = m_nextSerial++;
        setup.serial = numbered.serial;
        stream = FileNewStream(numbered);
        if (stream <= 0) {
            // No pump has taken the file yet, so it is closed here.
            if (setup.file != nullptr) std::fclose(setup.file);
            return NETSDK_DEVICE_BUSY;
        }
        setup.stream = stream;
        if (m_pumps.Start(std::move(setup))) return stream;
        // The handle was filed for a stream that never ran and must not stay taken.
        m_targets.RemoveStream(stream, family);
    }
    // Deliveries the control interface queued for the handle meanwhile.
    m_targets.WaitForStream(stream);
    return NETSDK_DEVICE_BUSY;
}

int32_t StreamOperations::FileNewStream(const StreamRecord& record) {
    // A scripted stream may hold a handle: it is skipped.
    if (m_settings.ReuseHandles()) {
        // Takes the lowest free handle: with 1, 2 and 3 open, stopping 2 makes 2 the next one.
        // Handles still being stopped are passed over, so a new stream does not get mixed up with
        // the old one's last deliveries. The loop ends before the largest int32_t, so the counter
        // cannot overflow.
        for (int32_t stream = 1; stream < std::numeric_limits<int32_t>::max(); ++stream)
            if (m_stopping.count(stream) == 0 && m_targets.PutNewStream(stream, record)) return stream;
        return 0;
    }
    // Without reuse the counter only goes up, so a stopped stream's number is not offered again
    // before Reset. Numbers already taken are used up as well: if a script holds 5, the stream
    // after 4 gets 6.
    while (m_nextHandle < std::numeric_limits<int32_t>::max()) {
        const int32_t stream = m_nextHandle++;
        if (m_targets.PutNewStream(stream, record)) return stream;
    }
    return 0;
}

// Returns whether a stream of this family was filed under the handle. It waits for deliveries even
// when none was, because another thread may have removed the record and still be waiting.
bool StreamOperations::EndStream(int32_t stream, StreamFamily family) {
    std::unique_ptr<StreamPump> pump;
    bool removed = false;
    {
        std::lock_guard<std::mutex> guard(m_handleLock);
        removed = m_targets.RemoveStream(stream, family);
        // The pump is taken only when the record was of the right family, so stopping a live
        // handle as playback leaves its pump running.
        if (removed) pump = m_pumps.Take(stream);
        // A count rather than a flag, because two threads can stop the same handle at once; the
        // handle is free again when the last of them is done.
        ++m_stopping[stream];
    }
    // Waits without the lock: a callback in progress that starts another stream needs
    // m_handleLock, and holding it here would deadlock.
    m_targets.WaitForStream(stream);
    m_pumps.End(std::move(pump));
    std::lock_guard<std::mutex> guard(m_handleLock);
    if (--m_stopping[stream] == 0) m_stopping.erase(stream);
    return removed;
}

int32_t StreamOperations::SetLiveDataCallback(int32_t stream, NetStreamDataCallback callback, void* user,
                                              std::optional<int32_t> scripted) {
    // A scripted 0 is a refusal and leaves the current callback in place; any other scripted
    // result files the new one.
    const bool filed = (!scripted || *scripted != 0) && m_targets.SetLiveDataCallback(stream, callback, user);
    // Tells the pump only of a real receiver that was filed; clearing the callback with null does
    // not count.
    if (filed && callback != nullptr) m_pumps.ReceiverFiled(stream);
    if (scripted) return *scripted;
    return filed ? 1 : 0;
}

int32_t StreamOperations::StopLive(int32_t stream, std::optional<int32_t> scripted) {
    // The stream is ended first and the script changes only the value returned, so a scripted
    // failure still stops deliveries.
    const bool stopped = EndStream(stream, StreamFamily::Live);
    return scripted.value_or(stopped ? 1 : 0);
}

int32_t StreamOperations::DelLiveDataCallback(int32_t stream, NetStreamDataCallback callback, void* user,
                                              std::optional<int32_t> scripted) {
    // As with stopping, the callback is withdrawn whatever result is scripted.
    const bool withdrawn = m_targets.WithdrawLiveDataCallback(stream, callback, user);
    return scripted.value_or(withdrawn ? 1 : 0);
}

int32_t StreamOperations::StopPlayBack(int32_t stream, std::optional<int32_t> scripted) {
    // Downloads are filed in the same family as playback, so this ends them too.
    const bool stopped = EndStream(stream, StreamFamily::Recorded);
    return scripted.value_or(stopped ? 1 : 0);
}

int32_t StreamOperations::PlayBackControl(int32_t stream, int32_t command, int32_t value) {
    return m_pumps.Command(stream, command, value);
}

void StreamOperations::EndSimulations() { m_pumps.EndAll(); }

void StreamOperations::Reset() {
    // The pumps end before the numbering restarts, so no running pump holds a number that is about
    // to be given out again. The lock is not held meanwhile, and the serial is left to count on.
    m_pumps.EndAll();
    std::lock_guard<std::mutex> guard(m_handleLock);
    m_nextHandle = 1;
}

}  // namespace netsdk
