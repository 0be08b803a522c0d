// Playback by file or by time span, its controls, and the stop shared with
// downloads.
#include "frame/CDeviceManager.h"
#include "media/CStreamSession.h"
#include "media/StreamCallbacks.h"
#include "netlib/NetLib.h"
#include "recordings/PlaybackCommands.h"
#include "recordings/TimeConversion.h"

int32_t CDeviceManager::PlaybackByRecordFile(int32_t login, int32_t /*unused*/, const RecordFileInfo* file,
                                             StreamPosCallback pos, StreamDataCallback data, void* user) {
    if (file == nullptr) return 0;
    NetFileRecord record{};
    ToNetFileRecord(*file, record);
    SessionRegistry::StartGuard starting(m_sessions);
    const int32_t stream = NETSDK_PlayBackByFile(login, &record, &OnStreamPos, &OnStreamData, this);
    if (!netlib::IsStreamHandle(stream)) return 0;
    m_sessions.Reissued(stream);
    auto session = std::make_shared<CStreamSession>(stream, login);
    session->SetCallbacks(data, pos, user);
    FileSession(stream, std::move(session));
    return stream;
}

int32_t CDeviceManager::PlaybackByTime(int32_t login, int32_t channel, uint32_t start, uint32_t end,
                                       StreamPosCallback pos, StreamDataCallback data, void* user) {
    NetFindCondition condition{};
    condition.channel = channel;
    condition.recordType = 0;
    ToNetTime(start, condition.startTime);
    ToNetTime(end, condition.endTime);
    condition.reservedTail = 0;
    SessionRegistry::StartGuard starting(m_sessions);
    const int32_t stream = NETSDK_PlayBackByTime(login, &condition, &OnStreamData, this, &OnStreamPos, this);
    if (!netlib::IsStreamHandle(stream)) return 0;
    m_sessions.Reissued(stream);
    auto session = std::make_shared<CStreamSession>(stream, login);
    session->SetCallbacks(data, pos, user);
    FileSession(stream, std::move(session));
    return stream;
}

uint8_t CDeviceManager::PlaybackControl(int32_t stream, int32_t code, int32_t value) {
    const PlaybackCommand command = playback::ForControlCode(code, value);
    return netlib::LowByte(NETSDK_PlayBackControl(stream, command.command, command.value));
}

uint8_t CDeviceManager::PausePlayback(int32_t stream, uint8_t pauseFlag) {
    const PlaybackCommand command = playback::ForPause(pauseFlag != 0);
    return netlib::LowByte(NETSDK_PlayBackControl(stream, command.command, command.value));
}

uint8_t CDeviceManager::SeekPlayBack(int32_t stream, int32_t first, int32_t second) {
    PlaybackCommand command;
    if (!playback::ForSeek(first, second, command)) return 0;
    return netlib::LowByte(NETSDK_PlayBackControl(stream, command.command, command.value));
}

uint8_t CDeviceManager::StopPlayback(int32_t stream) {
    if (stream == 0) return 0;
    // The library's stop first, then the session, which goes whatever the
    // library answers. While the library's stop waits for the stream's
    // deliveries, a delivery meeting a busy session parks its chunk instead
    // of waiting (this may run inside a callback of that stream).
    // The session ended is the one found here: once the library has let the
    // handle go, it may issue it to a new stream, whose deliveries never
    // reach this session (StopMark).
    SessionRegistry::StopMark marking(m_sessions, stream);
    const std::shared_ptr<CStreamSession> session = m_sessions.Peek(stream);
    CStreamSession::StopInProgress stopping(session);
    const uint8_t stopped = netlib::LowByte(NETSDK_StopPlayBack(stream));
    if (session) {
        m_sessions.RemoveIf(stream, session);
        EndSession(session);
    }
    return stopped;
}
