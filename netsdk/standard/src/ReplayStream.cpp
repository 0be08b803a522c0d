/*
 * Plays recorded spans over RTSP and hands their frames to a callback or a file, with a position
 * report after them. Start opens the first span on the caller's thread; from then on Run
 * alternates between queued commands, keep-alives and reading media. Packets set the times and end
 * flags, frames pass through a one-frame hold into Deliver, and CheckSilence decides when a span
 * is over and the next one opens. Control reaches the play state only through the command queue,
 * and Stop sets its flag before it waits for a delivery or the thread.
 */
#include "ReplayStream.h"

#include "Delivery.h"
#include "Trace.h"
#include "Url.h"

#include <StreamFormat.h>

#include <algorithm>

namespace standard {

namespace {

// Longest wait of the stream's thread, so that queued commands run soon.
constexpr int64_t kCommandSliceMs = 50;
// Quiet this long after a track's end flag, or near the span's end: the span has ended.
constexpr int64_t kEndQuietMs = 1000;
constexpr int64_t kNearEndMs = 200;  // the last picture lies this close to the span's end
constexpr int kMaxScaleExponent = 4;
constexpr uint32_t kVideoClockPerMs = 90;  // H.264 over RTP

// RFC 2326 utc-time: 20250110T080000.000Z.
std::string ClockTime(int64_t utcMs) {
    std::string text = FormatUtc(utcMs);
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '-' || c == ':'; }), text.end());
    return text;
}

// Exponent 3 gives "8" and -2 gives "0.25". Control lets no value above kMaxScaleExponent through,
// which keeps the index inside the five entries of the table.
std::string ScaleText(int exponent) {
    static const char* const kSlower[] = {"1", "0.5", "0.25", "0.125", "0.0625"};
    if (exponent >= 0) return std::to_string(1 << exponent);
    return kSlower[-exponent];
}

// The low 32 bits of a count; the two highest values would read as -1 and -2.
uint32_t Reported(uint64_t value) {
    const auto low = static_cast<uint32_t>(value);
    return low >= 0xFFFFFFFEu ? 0xFFFFFFFDu : low;
}

const char* KindName(ReplayKind kind) {
    switch (kind) {
    case ReplayKind::kPlayback: return "playback";
    case ReplayKind::kStreamedDownload: return "download";
    case ReplayKind::kFileDownload: return "file download";
    }
    return "replay";
}

}  // namespace

std::string GetReplayUri(LoginSession& login, const std::string& recordingToken) {
    if (!login.device().Offers(Service::kReplay)) {
        netsdk::trace::Line("%s:%u offers no replay service: recordings cannot be played", login.host().c_str(),
                            login.port());
        return {};
    }
    const CallResult answer = login.device().Call(Service::kReplay, [&](QXmlStreamWriter& w) {
        w.writeStartElement(ns::kReplay, "GetReplayUri");
        WriteRtspStreamSetup(w, ns::kReplay);
        w.writeTextElement(ns::kReplay, "RecordingToken", QString::fromStdString(recordingToken));
        w.writeEndElement();
    });
    if (!answer.Ok()) {
        netsdk::trace::Line("GetReplayUri for %s: %s", recordingToken.c_str(), answer.error.c_str());
        return {};
    }
    return answer.body()->TextAt("Uri");
}

ReplayStream::ReplayStream(int32_t handle, std::shared_ptr<LoginSession> login, ReplayKind kind,
                           std::vector<RecordingSpan> spans, ReplayTargets targets, UriSource uris, LostReport onLost)
    : m_handle(handle),
      m_login(std::move(login)),
      m_kind(kind),
      m_spans(std::move(spans)),
      m_targets(targets),
      m_uris(std::move(uris)),
      m_onLost(std::move(onLost)),
      m_media(std::string(KindName(kind)) + " " + std::to_string(handle), m_login->settings().waitMs, &m_interrupt,
              *this),
      m_file(targets.file) {
    // A span with a negative estimate or length counts as zero, so that it cannot pull the sums
    // down for the others.
    for (const RecordingSpan& span : m_spans) {
        m_estimatedBytes += std::max<int64_t>(0, span.estimatedBytes);
        m_lengthMs += std::max<int64_t>(0, span.endUtcMs - span.startUtcMs);
    }
    m_held.reserve(512 * 1024);
    m_media.SetObserver(this);
}

// Stop may return without the thread, or there may never have been one, so the file is closed here
// too; EndFile does nothing when it is closed already.
ReplayStream::~ReplayStream() {
    Stop();
    EndFile(false);
}

// Needs the object to be owned by a shared_ptr, because the thread takes its own reference. On
// failure the file is closed as well: the caller has nothing left to release but the object.
bool ReplayStream::Start() {
    if (m_spans.empty() || !OpenSpan(0, m_spans[0].startUtcMs, false)) {
        m_media.Close();
        EndFile(false);
        return false;
    }
    // The thread keeps the stream alive until it ends, also when it was
    // stopped from its own callback and forgotten by the library. It runs
    // once m_thread names it, so that its callbacks can tell their thread.
    std::lock_guard<std::mutex> starting(m_startLock);
    m_thread = std::thread([self = shared_from_this()] {
        { std::lock_guard<std::mutex> started(self->m_startLock); }
        self->Run();
    });
    return true;
}

// Keeps the RTSP session when the span belongs to the recording already open, and sets up a new
// one otherwise. The span index and its times change only after the device has accepted the PLAY,
// so a refused range on an open session leaves the position as it was.
bool ReplayStream::OpenSpan(size_t index, int64_t fromUtcMs, bool immediate) {
    const RecordingSpan& span = m_spans[index];
    // A seek may go back to times that were delivered before; old marks would swallow those
    // frames. ChangeSpeed sets them again after this call.
    m_repeatThroughUtcMs[0] = m_repeatThroughUtcMs[1] = -1;
    if (!m_media.IsOpen() || span.recordingToken != m_openToken) {
        m_media.Teardown();
        m_openToken.clear();
        auto url = ParseUrl(m_uris ? m_uris(span.recordingToken) : std::string());
        if (!url || url->scheme != "rtsp") {
            netsdk::trace::Line("%s %d: no rtsp address for recording %s", KindName(m_kind), m_handle,
                                span.recordingToken.c_str());
            return false;
        }
        // The device is reached where it was logged in to; its port and path are kept.
        url->host = m_login->host();
        if (!m_media.Open(url->host, url->port, m_login->credentials(), UrlText(*url), {{"Require", "onvif-replay"}},
                          false))
            return false;
        m_openToken = span.recordingToken;
        // A new session has no running play to replace.
        immediate = false;
    }
    const std::string range = "clock=" + ClockTime(fromUtcMs) + "-" + ClockTime(span.endUtcMs);
    // Frames of the new range may come before the answer: taken as they come.
    const bool wasEnded = m_ended;
    // OnFrame drops frames while m_ended is set, so it is cleared before the request and put back
    // if the PLAY fails.
    m_ended = false;
    if (!Play({{"Range", range}}, immediate)) {
        m_ended = wasEnded;
        return false;
    }
    // The new range's packets may come before the answer: the jump itself is
    // the discontinuity flag of its first packet (OnMediaPacket).
    m_media.NoteActivity();
    m_span = index;
    m_playFromUtcMs = fromUtcMs;
    // NearSpanEnd compares this with the new span's end. A time left from before a jump could make
    // a short quiet look like the end of the span.
    m_packetUtcMs = fromUtcMs;
    m_videoEnded = m_audioEnded = false;
    // The RTP clock fallback counts from the PLAY, so its base is taken anew from the next video
    // packet.
    m_haveFirstRtp = false;
    return true;
}

RtspFields ReplayStream::PlayFields() const {
    RtspFields fields = {{"Require", "onvif-replay"}};
    // Downloads run as fast as the device sends.
    if (m_kind != ReplayKind::kPlayback) fields.emplace_back("Rate-Control", "no");
    if (m_scaleExponent != 0) fields.emplace_back("Scale", ScaleText(m_scaleExponent));
    return fields;
}

// Sends the common fields followed by the caller's own. The stream counts as running again only
// once the device has answered 200; after a failure m_paused keeps its value.
bool ReplayStream::Play(const RtspFields& extra, bool immediate) {
    RtspFields fields = PlayFields();
    fields.insert(fields.end(), extra.begin(), extra.end());
    // A PLAY to a session already playing replaces that play at once.
    if (immediate) fields.emplace_back("Immediate", "yes");
    RtspResponse response;
    if (m_media.Request("PLAY", fields, response) != IoStatus::kOk) {
        netsdk::trace::Line("%s %d: PLAY: %s", KindName(m_kind), m_handle, m_media.Error().c_str());
        return false;
    }
    if (response.status != 200) {
        netsdk::trace::Line("%s %d: PLAY answered %d", KindName(m_kind), m_handle, response.status);
        return false;
    }
    m_paused = false;
    return true;
}

// Loops until a stop or a loss. The end of the recording or a failed write does not leave the
// loop: the session may be closed, but the thread stays to answer commands, so that a seek can
// open a span again after the end.
void ReplayStream::Run() {
    const int64_t silenceMs = RtspMediaSession::SilenceLimitMs(m_login->settings().waitMs);
    auto nextKeepAlive = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_media.KeepAliveIntervalMs());
    bool lost = false;
    while (!m_interrupt.Fired()) {
        if (m_commandWaiting.load()) RunCommands();
        // A stop may have come while a command ran, and its network requests can take long.
        if (m_interrupt.Fired()) break;
        // The write failed inside a delivery, which runs within the media code; the session is
        // taken down here, outside of it.
        if (m_failed && m_media.IsOpen()) m_media.Teardown();
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextKeepAlive) {
            m_media.KeepAlive();
            nextKeepAlive = now + std::chrono::milliseconds(m_media.KeepAliveIntervalMs());
        }
        const Deadline wait(std::min(nextKeepAlive, now + std::chrono::milliseconds(kCommandSliceMs)));
        // Without a session there is nothing to read, so the thread sleeps until a command, the
        // stop or the end of the slice. Pump cannot be woken by m_wake, which is why the slice is
        // short while media flows.
        if (!m_media.IsOpen()) {
            std::unique_lock<std::mutex> lock(m_commandLock);
            m_wake.wait_until(lock, wait.When(), [this] { return m_commandWaiting.load() || m_interrupt.Fired(); });
            continue;
        }
        const IoStatus status = m_media.Pump(wait);
        if (status == IoStatus::kInterrupted) break;
        if (status == IoStatus::kOk || status == IoStatus::kTimedOut) {
            // A timed-out slice is normal. When CheckSilence gives up, control falls through to
            // the loss below.
            if (CheckSilence(silenceMs)) continue;
        } else if (m_ended || m_failed) {
            m_media.Close();  // the device closed the connection after the end: the stream stays open
            continue;
        } else if (status == IoStatus::kClosed && NearSpanEnd()) {
            m_media.Close();  // closed at the span's end: its end
            EndSpan();
            continue;
        } else {
            netsdk::trace::Line("%s %d: %s", KindName(m_kind), m_handle, m_media.Error().c_str());
        }
        lost = true;
        break;
    }
    // The file is closed before the loss is reported, so the receiver of the report finds it no
    // longer open here.
    EndFile(false);
    if (lost) {
        // A lost connection is closed without a TEARDOWN. The loss report runs on this thread, and
        // a plain stop never gets there.
        m_media.Close();
        if (m_onLost) m_onLost(*m_login);
        return;
    }
    m_media.Teardown();
}

// Answers false only when the stream counts as lost. Both tracks flagged as ended close the span
// at once; one flag alone, or a position near the end, needs a second of quiet, as the other track
// may still be sending; in other cases the full silence limit applies. While paused, ended or
// failed, quiet is expected.
bool ReplayStream::CheckSilence(int64_t silenceMs) {
    if (m_paused || m_ended || m_failed) return true;
    if (m_videoEnded && (!m_media.HasAudio() || m_audioEnded)) {
        EndSpan();
        return true;
    }
    const int64_t silent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_media.LastData())
            .count();
    if ((m_videoEnded || m_audioEnded || NearSpanEnd()) && silent >= kEndQuietMs) {
        EndSpan();
        return true;
    }
    if (silent < silenceMs) return true;
    netsdk::trace::Line("%s %d: no data for %lld ms", KindName(m_kind), m_handle, static_cast<long long>(silent));
    return false;
}

// Goes by video time alone: for a span that ends at 60000 ms this holds from 59800 ms on.
bool ReplayStream::NearSpanEnd() const { return m_packetUtcMs >= m_spans[m_span].endUtcMs - kNearEndMs; }

// The held frame stays held over the change of span, and the first frame of the next span releases
// it. A next span that cannot be opened ends the stream in the regular way, with the final report,
// and is not treated as a loss.
void ReplayStream::EndSpan() {
    const size_t next = m_span + 1;
    if (next < m_spans.size()) {
        if (OpenSpan(next, m_spans[next].startUtcMs, false)) return;
        netsdk::trace::Line("%s %d: the span of recording %s cannot be played: the stream ends before it",
                            KindName(m_kind), m_handle, m_spans[next].recordingToken.c_str());
    }
    EndOfRecording();
}

// Releases the held frame as the last one, which brings the exact totals with it. The check of
// m_ended keeps the final report from going out twice for one end; a later seek clears the flag,
// and the end can then be reached again.
void ReplayStream::EndOfRecording() {
    if (m_ended) return;
    m_ended = true;
    if (m_hasHeld) {
        m_hasHeld = false;
        Deliver(m_held.data(), m_held.size(), m_heldUtcMs, 0, true);
    } else {
        // With no frame to carry the final report, the lock and scope that Deliver would take are
        // taken here.
        std::lock_guard<std::mutex> delivery(m_deliveryLock);
        DeliveryScope scope;
        ReportEnd();
    }
}

// May be called repeatedly, as the pointer is cleared with the first close. fclose writes out what
// is still buffered, so its failure means an incomplete file; that matters only when the download
// was otherwise finished.
void ReplayStream::EndFile(bool complete) {
    if (m_file == nullptr) return;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (complete && !closed) m_writeFailedAtClose = true;
}

// ---- Media -------------------------------------------------------------

void ReplayStream::OnMediaPacket(const RtpPacket& packet, bool video) {
    const auto extension = ReadReplayExtension(packet);
    if (extension) {
        m_sawExtension = true;
        // The first packet after a jump: what was gathered before it is dropped
        // and frames resume with an I frame.
        if (video && extension->discontinuity) m_media.Restart();
        // Video and audio keep separate times. A packet with the unknown time leaves the previous
        // one in place.
        if (extension->utcMs) (video ? m_packetUtcMs : m_audioPacketUtcMs) = *extension->utcMs;
        if (extension->terminal || extension->endOfSection) (video ? m_videoEnded : m_audioEnded) = true;
        return;
    }
    // Once an extension was seen, a packet without one must not replace the device's time by a
    // computed one. Audio is left out because the tick rate below is that of video.
    if (!video || m_sawExtension) return;
    // A device without the replay extension: times from the RTP clock since the PLAY.
    if (!m_haveFirstRtp) {
        m_haveFirstRtp = true;
        m_firstRtp = packet.timestamp;
        m_rtpTicks = 0;
    }
    // The signed difference survives the wrap of the 32-bit timestamp: from 0xFFFFFFF0 to
    // 0x00000E00 is a step of 3600 ticks, or 40 ms. A step back, as with pictures sent out of
    // display order, is ignored, so the time never runs backwards.
    const auto step = static_cast<int32_t>(packet.timestamp - m_firstRtp);
    if (step > 0) {
        m_rtpTicks += static_cast<uint32_t>(step);
        m_firstRtp = packet.timestamp;
    }
    m_packetUtcMs = m_playFromUtcMs + static_cast<int64_t>(m_rtpTicks / kVideoClockPerMs);
}

void ReplayStream::OnControlPacket(const uint8_t* data, size_t length, bool video) {
    // A BYE ends just the track it came on, like the flags of the extension.
    if (RtcpHoldsBye(data, length)) (video ? m_videoEnded : m_audioEnded) = true;
}

void ReplayStream::OnFrame(const uint8_t* frame, size_t length) {
    if (m_ended || m_failed) return;
    // After a speed change the device starts again at the I frame before the
    // latest picture: what was handed on already is not handed on twice.
    const bool audio = length > 3 && frame[3] == STREAM_FORMAT_KIND_AUDIO;
    const int64_t utcMs = audio ? m_audioPacketUtcMs : m_packetUtcMs;
    int64_t& repeatThrough = m_repeatThroughUtcMs[audio ? 1 : 0];
    // With a mark at 10000 ms, frames up to and including 10000 are dropped and one at 10040
    // passes. That first newer frame lifts the mark for its track; a frame of unknown time also
    // passes and lifts it.
    if (repeatThrough >= 0 && utcMs >= 0 && utcMs <= repeatThrough) return;
    repeatThrough = -1;
    m_lastFrameUtcMs[audio ? 1 : 0] = utcMs;
    if (m_hasHeld) Deliver(m_held.data(), m_held.size(), m_heldUtcMs, length, false);
    // The delivery just made may have failed to write; then the new frame is not kept either.
    if (m_failed) return;
    m_held.assign(frame, frame + length);
    m_hasHeld = true;
    // The video time is used for an audio frame too, so that positions follow one clock.
    m_heldUtcMs = m_packetUtcMs;
}

// Called before a seek or speed change opens its range. Released later, the frame would be placed
// by PlayedMs in whichever span is then current, with a time from before the jump.
void ReplayStream::FlushHeld() {
    if (!m_hasHeld || m_ended || m_failed) return;
    m_hasHeld = false;
    Deliver(m_held.data(), m_held.size(), m_heldUtcMs, 0, false);
}

// ---- Delivery ----------------------------------------------------------

int64_t ReplayStream::PlayedMs(int64_t utcMs) const {
    int64_t played = 0;
    // Gaps between spans do not count: with spans of 60 s and 30 s, a frame 10 s into the second
    // stands at 70000 ms.
    for (size_t i = 0; i < m_span && i < m_spans.size(); ++i) played += m_spans[i].endUtcMs - m_spans[i].startUtcMs;
    const RecordingSpan& span = m_spans[m_span];
    // A frame without a time is placed where the current PLAY started.
    const int64_t at = utcMs >= 0 ? utcMs : m_playFromUtcMs;
    return played + std::clamp<int64_t>(at - span.startUtcMs, 0, span.endUtcMs - span.startUtcMs);
}

// With an estimate of 1000 bytes, 900 handed on and 200 to come, the total becomes 1101; at half
// the time played, done is 550. Done stays at least one below the total, so a running report
// cannot be taken for the end. File downloads report the bytes written instead of a share of time.
ReplayStream::Totals ReplayStream::RunningTotals(int64_t frameUtcMs, uint64_t nextLength) const {
    // Above the bytes handed on and the next frame's: the end is told by the exact total only.
    const uint64_t total = std::max<uint64_t>(static_cast<uint64_t>(m_estimatedBytes), m_bytes + nextLength + 1);
    if (m_kind == ReplayKind::kFileDownload) return {total, m_bytes};
    const double share = m_lengthMs > 0 ? static_cast<double>(PlayedMs(frameUtcMs)) / static_cast<double>(m_lengthMs) : 0;
    const auto done = static_cast<uint64_t>(static_cast<double>(total) * std::clamp(share, 0.0, 1.0));
    return {total, std::min(done, total - 1)};
}

void ReplayStream::Deliver(const uint8_t* data, size_t length, int64_t frameUtcMs, uint64_t nextLength, bool last) {
    std::lock_guard<std::mutex> delivery(m_deliveryLock);
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        // Checked with the delivery lock held. Stop sets the flag first and takes that lock
        // afterwards, so either the flag is seen here or Stop waits for this delivery.
        if (m_stopped) return;
    }
    DeliveryScope scope;
    const uint64_t exact = m_bytes + length;
    // The exact total goes out before the last chunk, which then reaches it.
    if (last && m_kind != ReplayKind::kFileDownload)
        Report({exact, std::min(RunningTotals(frameUtcMs, length).done, exact - 1)});
    if (!Hand(data, length)) {
        // Further frames are dropped from here on, and Run takes the session down. The failed
        // chunk is not added to m_bytes.
        m_failed = true;
        EndFile(false);
        Report({RunningTotals(frameUtcMs, 0).total, static_cast<uint64_t>(int64_t{NETSDK_PROGRESS_WRITE_FAILED})});
        netsdk::trace::Line("%s %d: the file could not be written: the download stops", KindName(m_kind), m_handle);
        return;
    }
    // Updated before the report, because ReportEnd and RunningTotals both read it.
    m_bytes = exact;
    if (last) ReportEnd();
    else Report(RunningTotals(frameUtcMs, nextLength));
}

// Expects the caller to hold m_deliveryLock. Total and done are equal only in this report, and for
// a file only after the close has succeeded.
void ReplayStream::ReportEnd() {
    if (m_kind == ReplayKind::kFileDownload) {
        // The file is complete once closed: then the last report.
        EndFile(true);
        if (m_writeFailedAtClose) {
            m_failed = true;
            Report({m_bytes, static_cast<uint64_t>(int64_t{NETSDK_PROGRESS_WRITE_FAILED})});
            return;
        }
    }
    Report({m_bytes, m_bytes});
}

// False stands for a failed file write alone. A callback that is not set or that throws still
// counts as delivered, so the stream and its byte count go on.
bool ReplayStream::Hand(const uint8_t* data, size_t length) {
    try {
        switch (m_kind) {
        case ReplayKind::kPlayback:
            if (m_targets.onData != nullptr)
                m_targets.onData(m_handle, NETSDK_DATA_STREAM, data, static_cast<uint32_t>(length), m_targets.dataUser);
            return true;
        case ReplayKind::kStreamedDownload:
            if (m_targets.onRecord != nullptr) {
                const StreamDataChunk chunk{NETSDK_DATA_STREAM, data, static_cast<uint32_t>(length)};
                m_targets.onRecord(m_handle, &chunk, m_targets.posUser);
            }
            return true;
        case ReplayKind::kFileDownload:
            return m_file != nullptr && std::fwrite(data, 1, length, m_file) == length;
        }
    } catch (...) {
        netsdk::trace::Line("a data callback of %s %d threw", KindName(m_kind), m_handle);
    }
    return true;
}

void ReplayStream::Report(const Totals& totals) {
    {
        // Looked up again because the data callback just before may have stopped the stream. The
        // lock is released before the callback runs, since that callback may itself call Stop or
        // Control, which take it.
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (m_stopped) return;
    }
    try {
        if (m_kind == ReplayKind::kFileDownload) {
            if (m_targets.onFileProgress == nullptr) return;
            // The failure code travels through the unsigned field and is turned back here, past
            // Reported, which would alter the highest values.
            const auto done = static_cast<int64_t>(totals.done) == NETSDK_PROGRESS_WRITE_FAILED
                                  ? NETSDK_PROGRESS_WRITE_FAILED
                                  : static_cast<int32_t>(Reported(totals.done));
            m_targets.onFileProgress(m_handle, Reported(totals.total), done, m_targets.fileUser);
        } else if (m_targets.onPos != nullptr) {
            m_targets.onPos(m_handle, Reported(totals.total), Reported(totals.done), m_targets.posUser);
        }
    } catch (...) {
        netsdk::trace::Line("a position callback of %s %d threw", KindName(m_kind), m_handle);
    }
}

// ---- Commands ----------------------------------------------------------

int32_t ReplayStream::Control(int32_t command, int32_t value) {
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (m_stopped) return 0;
    }
    // Commands 3 and 4 carry an exponent from 0 to 4: 3 with value 2 plays at four times the
    // speed, 4 with value 2 at a quarter.
    const bool speed = command == 3 || command == 4;
    if (command < 0 || command > 4 || (speed && (value < 0 || value > kMaxScaleExponent))) return 0;
    if (m_kind != ReplayKind::kPlayback) {
        // Downloads run as fast as the device sends: 3/3 asks for what they do; no seek, no other speed.
        if (command == 3 && value == 3 && m_kind == ReplayKind::kStreamedDownload) return 1;
        if (command >= 2) return 0;
    }
    if (command == 2 && value < 0) return 0;
    // Shared with the queue, since a caller that gives up waiting leaves while the thread may
    // still write the result.
    auto slot = std::make_shared<Command>();
    slot->command = command;
    slot->value = value;
    const bool own = OnOwnThread();
    {
        std::lock_guard<std::mutex> guard(m_commandLock);
        m_commands.push_back(slot);
        // Set under the same lock as the push. RunCommands clears it under that lock when the
        // queue is empty, so a command cannot be left behind with the flag down.
        m_commandWaiting = true;
    }
    m_wake.notify_all();
    if (own) return 1;  // from inside one of its callbacks: runs once the delivery returns
    // A waitMs of 5000 gives a bound of 11000 ms. Running out of time answers 0 but does not take
    // the command back from the queue.
    const auto bound = std::chrono::milliseconds(2 * static_cast<int64_t>(m_login->settings().waitMs) + 1000);
    std::unique_lock<std::mutex> lock(m_commandLock);
    m_commandDone.wait_for(lock, bound, [&] { return slot->done || m_interrupt.Fired(); });
    return slot->done ? slot->result : 0;
}

void ReplayStream::RunCommands() {
    for (;;) {
        std::shared_ptr<Command> slot;
        {
            std::lock_guard<std::mutex> guard(m_commandLock);
            if (m_commands.empty()) {
                m_commandWaiting = false;
                return;
            }
            slot = m_commands.front();
            m_commands.pop_front();
        }
        // Runs without the command lock: a delivery made by the command may call Control from its
        // callback, which needs that lock. After a stop, waiting commands are answered 0 and not
        // run.
        const int32_t result = m_interrupt.Fired() ? 0 : Execute(slot->command, slot->value);
        {
            std::lock_guard<std::mutex> guard(m_commandLock);
            slot->done = true;
            slot->result = result;
        }
        m_commandDone.notify_all();
    }
}

int32_t ReplayStream::Execute(int32_t command, int32_t value) {
    switch (command) {
    case 0: return Pause();
    case 1: return Resume();
    case 2: return Seek(value);
    case 3: return ChangeSpeed(value);
    case 4: return ChangeSpeed(-value);
    }
    return 0;
}

int32_t ReplayStream::Pause() {
    if (m_paused) return 1;
    // There is no play on the device to pause, so the state is only noted and a later Resume or
    // seek acts on it.
    if (m_ended || m_failed || !m_media.IsOpen()) {
        m_paused = true;
        return 1;
    }
    RtspResponse response;
    if (m_media.Request("PAUSE", {{"Require", "onvif-replay"}}, response) != IoStatus::kOk || response.status != 200) {
        netsdk::trace::Line("%s %d: PAUSE refused (%d)", KindName(m_kind), m_handle, response.status);
        return 0;
    }
    m_paused = true;
    return 1;
}

int32_t ReplayStream::Resume() {
    if (!m_paused) return 1;
    if (m_pendingSeekUtcMs >= 0) {
        const int64_t at = m_pendingSeekUtcMs;
        // Cleared before the attempt: if the device refuses the range, the next resume does not
        // try it again.
        m_pendingSeekUtcMs = -1;
        return OpenSpan(m_pendingSeekSpan, at, true) ? 1 : 0;
    }
    if (m_ended || m_failed || !m_media.IsOpen()) {
        m_paused = false;
        return 1;
    }
    // Without a Range, RTSP takes up the play where it was paused.
    if (!Play({}, false)) return 0;
    m_media.NoteActivity();
    return 1;
}

// Seconds count played time, without the gaps between spans: with spans of 60 s and 30 s, 75 lands
// 15 s into the second, and exactly 60 lands at its start.
int32_t ReplayStream::Seek(int32_t seconds) {
    int64_t target = static_cast<int64_t>(seconds) * 1000;
    size_t index = 0;
    while (index < m_spans.size() && target >= m_spans[index].endUtcMs - m_spans[index].startUtcMs) {
        target -= m_spans[index].endUtcMs - m_spans[index].startUtcMs;
        ++index;
    }
    if (index == m_spans.size()) {
        // Past the end: at the end. The device is paused so that nothing more flows.
        if (!m_paused && m_media.IsOpen()) {
            RtspResponse response;
            // The answer does not matter: frames that still arrive are dropped once m_ended is
            // set.
            m_media.Request("PAUSE", {{"Require", "onvif-replay"}}, response);
        }
        m_pendingSeekUtcMs = -1;
        EndOfRecording();
        return 1;
    }
    const int64_t utcMs = m_spans[index].startUtcMs + target;
    if (m_paused) {
        // The device is not asked until Resume; another seek before then replaces this one.
        m_pendingSeekUtcMs = utcMs;
        m_pendingSeekSpan = index;
        return 1;
    }
    FlushHeld();
    return OpenSpan(index, utcMs, true) ? 1 : 0;
}

int32_t ReplayStream::ChangeSpeed(int scaleExponent) {
    const int previous = m_scaleExponent;
    // Set before the request, because PlayFields reads it to write the Scale field.
    m_scaleExponent = scaleExponent;
    if (m_paused || m_ended || m_failed || !m_media.IsOpen()) return 1;  // sent with the next PLAY
    FlushHeld();
    const RecordingSpan& span = m_spans[m_span];
    // One millisecond short of the end at most, so that the range asked for is never empty.
    const int64_t from = std::clamp<int64_t>(m_packetUtcMs, span.startUtcMs, span.endUtcMs - 1);
    if (OpenSpan(m_span, from, true)) {
        // Set after OpenSpan, which clears both marks.
        m_repeatThroughUtcMs[0] = m_lastFrameUtcMs[0];
        m_repeatThroughUtcMs[1] = m_lastFrameUtcMs[1];
        return 1;
    }
    m_scaleExponent = previous;  // the device refused the speed: the play goes on as it was
    return 0;
}

// ---- Stop --------------------------------------------------------------

void ReplayStream::WaitForDelivery() {
    // A thread inside a delivery may already hold m_deliveryLock, and waiting for it there would
    // never end.
    if (InsideDelivery()) return;
    std::lock_guard<std::mutex> wait(m_deliveryLock);
}

// The order matters: the flag bars new deliveries, the interrupt ends waits and requests, and only
// then is the running delivery waited for. It may be called again, and does no harm when Start
// never made a thread.
void ReplayStream::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_stopped = true;
    }
    m_interrupt.Fire();
    {
        // Taken and released with nothing inside: a waiter that has just tested its condition is
        // then truly asleep before the notify, and cannot miss it.
        std::lock_guard<std::mutex> guard(m_commandLock);
    }
    m_commandDone.notify_all();
    m_wake.notify_all();
    WaitForDelivery();
    if (!m_thread.joinable()) return;
    if (OnOwnThread()) {
        // The thread's own reference keeps the object alive until Run returns.
        m_thread.detach();  // stopped from its own callback: it ends once that returns
        return;
    }
    if (InsideDelivery()) return;  // from another callback: joined at clean-up (Join)
    m_thread.join();
}

// Finishes what a Stop from inside another stream's callback left open. On the stream's own thread
// it does nothing, as a thread cannot join itself.
void ReplayStream::Join() {
    if (m_thread.joinable() && !OnOwnThread()) m_thread.join();
}

}  // namespace standard
