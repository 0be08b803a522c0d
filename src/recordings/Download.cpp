// Download of one recording: streamed into a plain or AVI file through a
// session, or written by the network library itself.
#include "frame/CDeviceManager.h"
#include "media/CStreamSession.h"
#include "media/StreamCallbacks.h"
#include "netlib/NetLib.h"
#include "recordings/PlaybackCommands.h"
#include "recordings/TimeConversion.h"

namespace {

constexpr int32_t kDownloadSpeedCode = 1;  // the client's "faster" control code
constexpr int32_t kDownloadSpeedValue = 3;
constexpr int32_t kModuleMissing = PEXA_DOWNLOAD_MODULE_MISSING;
constexpr int32_t kCannotOpen = PEXA_DOWNLOAD_CANNOT_OPEN;

}  // namespace

int32_t CDeviceManager::DownLoadByRecordFile(int32_t login, int32_t /*unused*/, const RecordFileInfo* file,
                                             const char* fileName, StreamPosCallback progress, void* user) {
    if (file == nullptr) return 0;
    NetFileRecord record{};
    ToNetFileRecord(*file, record);
    if (file->directDownload != 0)
        return NETSDK_DownloadByFile(login, &record, fileName, reinterpret_cast<NetDownloadPosCallback>(progress),
                                     user);

    SessionRegistry::StartGuard starting(m_sessions);
    const int32_t stream = NETSDK_DownloadByFileStream(login, &record, &OnStreamPos, &OnStreamDataRecord, this);
    if (stream <= 0) return stream;
    m_sessions.Reissued(stream);
    auto session = std::make_shared<CStreamSession>(stream, login);
    const PlaybackCommand speed = playback::ForControlCode(kDownloadSpeedCode, kDownloadSpeedValue);
    NETSDK_PlayBackControl(stream, speed.command, speed.value);
    const int32_t opened = session->AttachWriter(fileName);
    if (opened != 0) {
        // Nothing may pretend to run: the library's stream is stopped (its
        // chunks waiting for this start are released first) and the session
        // goes.
        starting.End();
        NETSDK_StopPlayBack(stream);
        EndSession(std::move(session));
        return opened == kModuleMissing ? kModuleMissing : kCannotOpen;
    }
    session->SetCallbacks(nullptr, progress, user);
    session->SetKnownTotal(uint64_t{static_cast<uint32_t>(file->fileSizeKB)} << 10);
    FileSession(stream, std::move(session));
    return stream;
}

uint8_t CDeviceManager::StopDownLoad(int32_t stream) { return StopPlayback(stream); }
