// One playback or download of recorded spans: an RTSP replay session
// (Require: onvif-replay, Range: clock=...) per span, the spans played one
// after another in one stream, on a thread of its own that reads the media
// (RtspMediaSession) and delivers device stream format frames: to the data
// callback (playback), the record callback (streamed download) or a file
// (library-side download), each followed by a position report.
//
// Positions: the total is the spans' estimated size, kept above the bytes
// delivered so far; done is that total times the share of the spans'
// time played, from the NTP times of the ONVIF replay header extension.
// Each frame is held back until the next arrives, so that at the end of the
// last span the exact total (the bytes delivered) is reported before the
// last frame goes out, and the last report has done = total. Then the
// stream stops delivering and stays open until it is stopped.
//
// Controls (NETSDK_PlayBackControl) run on the stream's thread: a caller
// waits for the device's answer (at most twice the connect time); a call
// from inside one of the stream's own callbacks is queued and answered 1.
#pragma once

#include "LoginSession.h"
#include "RecordingSpan.h"
#include "ReplayExtension.h"
#include "RtspMediaSession.h"

#include <NetSDK.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standard {

enum class ReplayKind { kPlayback, kStreamedDownload, kFileDownload };

// Where a replay's frames and reports go; the fields of its kind are set.
struct ReplayTargets {
    NetStreamDataCallback onData = nullptr;      // playback
    void* dataUser = nullptr;
    NetStreamRecordCallback onRecord = nullptr;  // streamed download (its user is posUser)
    NetStreamPosCallback onPos = nullptr;        // playback, streamed download
    void* posUser = nullptr;
    std::FILE* file = nullptr;                   // library-side download: owned by the stream
    NetDownloadPosCallback onFileProgress = nullptr;
    void* fileUser = nullptr;
};

class ReplayStream : public std::enable_shared_from_this<ReplayStream>, public FrameSink, public MediaPacketObserver {
public:
    using LostReport = std::function<void(LoginSession&)>;
    // The replay address of a recording (GetReplayUri); empty when there is none.
    using UriSource = std::function<std::string(const std::string& recordingToken)>;

    ReplayStream(int32_t handle, std::shared_ptr<LoginSession> login, ReplayKind kind,
                 std::vector<RecordingSpan> spans, ReplayTargets targets, UriSource uris, LostReport onLost);
    ~ReplayStream();

    // Sets the first span up and plays it; false (traced) when the device
    // refuses or does not answer. The thread runs from then on.
    bool Start();

    // NETSDK_PlayBackControl: 1 when the command applies and the device took it.
    int32_t Control(int32_t command, int32_t value);

    // As LiveStream::Stop: no delivery starts afterwards; waits for the one in
    // progress and for the thread (the file closed, TEARDOWN sent) unless
    // called from inside a callback.
    void Stop();
    void Join();

    int32_t handle() const { return m_handle; }
    LoginSession& login() { return *m_login; }
    ReplayKind kind() const { return m_kind; }

private:
    struct Command {
        int32_t command = 0;
        int32_t value = 0;
        bool done = false;
        int32_t result = 0;
    };
    struct Totals {
        uint64_t total;
        uint64_t done;
    };

    void Run();
    bool OpenSpan(size_t index, int64_t fromUtcMs, bool immediate);
    bool Play(const RtspFields& extra, bool immediate);
    void RunCommands();
    int32_t Execute(int32_t command, int32_t value);
    int32_t Pause();
    int32_t Resume();
    int32_t Seek(int32_t seconds);
    int32_t ChangeSpeed(int scaleExponent);
    bool CheckSilence(int64_t silenceMs);
    bool NearSpanEnd() const;
    void EndSpan();
    void EndOfRecording();
    void EndFile(bool complete);

    void OnFrame(const uint8_t* frame, size_t length) override;
    void OnMediaPacket(const RtpPacket& packet, bool video) override;
    void OnControlPacket(const uint8_t* data, size_t length, bool video) override;

    void FlushHeld();
    void Deliver(const uint8_t* data, size_t length, int64_t frameUtcMs, uint64_t nextLength, bool last);
    bool Hand(const uint8_t* data, size_t length);
    void Report(const Totals& totals);
    void ReportEnd();
    Totals RunningTotals(int64_t frameUtcMs, uint64_t nextLength) const;
    int64_t PlayedMs(int64_t utcMs) const;
    RtspFields PlayFields() const;
    void WaitForDelivery();
    bool OnOwnThread() const { return m_thread.get_id() == std::this_thread::get_id(); }

    const int32_t m_handle;
    std::shared_ptr<LoginSession> m_login;
    const ReplayKind m_kind;
    const std::vector<RecordingSpan> m_spans;
    const ReplayTargets m_targets;
    UriSource m_uris;
    LostReport m_onLost;
    int64_t m_estimatedBytes = 0;  // of all spans
    int64_t m_lengthMs = 0;        // of all spans
    Interrupt m_interrupt;
    RtspMediaSession m_media;

    // Play state: the stream's thread only (Start before the thread runs).
    std::string m_openToken;        // the recording whose session is open
    size_t m_span = 0;              // the span playing
    int64_t m_playFromUtcMs = 0;    // where its PLAY started
    int m_scaleExponent = 0;        // speed 2^n
    bool m_paused = false;
    bool m_ended = false;           // the last span's end: nothing more is delivered
    bool m_failed = false;          // lost, or the file could not be written
    int64_t m_pendingSeekUtcMs = -1;  // a seek made while paused, for the resume
    size_t m_pendingSeekSpan = 0;
    bool m_videoEnded = false;      // E or T flag, or BYE, since the last PLAY
    bool m_audioEnded = false;
    int64_t m_packetUtcMs = -1;     // of the latest video packet
    int64_t m_audioPacketUtcMs = -1;  // of the latest audio packet
    int64_t m_lastFrameUtcMs[2] = {-1, -1};      // of the latest video and audio frame
    int64_t m_repeatThroughUtcMs[2] = {-1, -1};  // after a speed change: frames up to these came already
    bool m_sawExtension = false;
    bool m_haveFirstRtp = false;
    uint32_t m_firstRtp = 0;
    uint64_t m_rtpTicks = 0;
    std::vector<uint8_t> m_held;    // the frame held back (capacity kept)
    bool m_hasHeld = false;
    int64_t m_heldUtcMs = -1;
    uint64_t m_bytes = 0;           // handed on so far
    std::FILE* m_file = nullptr;    // library-side download: open until its end or stop
    bool m_writeFailedAtClose = false;

    // Guards the command queue; the conditions tell callers their command ran
    // and wake the idle stream's thread for a command or the stop.
    std::mutex m_commandLock;
    std::condition_variable m_commandDone;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Command>> m_commands;
    std::atomic<bool> m_commandWaiting{false};

    // Guards the stop flag.
    std::mutex m_stateLock;
    bool m_stopped = false;
    // Held for the length of each delivery (and file write), so that a stop can wait for it.
    std::mutex m_deliveryLock;
    // Held by Start until m_thread is set; the thread takes it before it runs.
    std::mutex m_startLock;
    std::thread m_thread;
};

// GetReplayUri of a recording on the log-in's replay service; empty (traced)
// when there is none.
std::string GetReplayUri(LoginSession& login, const std::string& recordingToken);

}  // namespace standard
