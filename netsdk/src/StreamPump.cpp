/*
 * Runs one stream's delivery loop on its own thread. Each Step applies a pending seek, publishes
 * the position, and then either waits or works out how many bytes are due and delivers them. Other
 * threads do not touch the reader: they set flags under m_lock and wake the loop, which acts on
 * them in its next round. The loop ends on a stop request, on an exception, or when BeginStream
 * refuses a delivery because the stream is no longer filed.
 */
#include "StreamPump.h"

#include "DeliverySettings.h"
#include "DeliveryTargets.h"
#include "Trace.h"

#include <NetSDK.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace netsdk {

namespace {

constexpr int32_t kFastestExponent = 4;  // commands 3 and 4 take n in 0..4
constexpr int32_t kFullSpeedValue = 3;   // command 3 with it switches a download to its delivery rate

// Ends a delivery begun with BeginStream on every way out.
class DeliveryScope {
public:
    DeliveryScope(DeliveryTargets& targets, int slot) : m_targets(targets), m_slot(slot) {}
    ~DeliveryScope() { m_targets.End(m_slot); }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;

private:
    DeliveryTargets& m_targets;
    int m_slot;
};

// Totals and positions go out as their low 32 bits, so that a receiver that
// knows the size can count past 4 GiB; low bits that read as -1 or -2 (the
// adapter's "stalled" and the write failure) go out as 0xFFFFFFFD.
uint32_t Position32(uint64_t value) {
    const auto low = static_cast<uint32_t>(value);
    return low >= 0xFFFFFFFEu ? 0xFFFFFFFDu : low;
}

// Large values come out negative but not as -1 or -2; the highest pattern left, 0xFFFFFFFD, reads
// as -3.
int32_t FileProgress32(uint64_t value) { return static_cast<int32_t>(Position32(value)); }

int32_t StateKind(PumpKind kind) {
    switch (kind) {
    case PumpKind::Live: return NETCTL_STREAM_LIVE;
    case PumpKind::Playback: return NETCTL_STREAM_PLAYBACK;
    case PumpKind::StreamDownload: return NETCTL_STREAM_DOWNLOAD;
    case PumpKind::FileDownload: return NETCTL_STREAM_FILE_DOWNLOAD;
    }
    return 0;
}

}  // namespace

// The initialisers after m_setup read the member, as the parameter has been moved from; m_setup
// must stay declared before them.
StreamPump::StreamPump(DeliveryTargets& targets, const DeliverySettings& settings, PumpSetup setup)
    : m_targets(targets),
      m_settings(settings),
      m_setup(std::move(setup)),
      m_reader(m_setup.program),
      m_sizer(static_cast<uint32_t>(m_setup.stream)),
      m_file(m_setup.file),
      m_awaitingReceiver(m_setup.kind == PumpKind::Live),
      m_fullSpeed(m_setup.kind == PumpKind::FileDownload) {
    m_chunk.resize(m_settings.Get().chunkMax);
}

StreamPump::~StreamPump() {
    RequestStop();
    if (OnOwnThread())
        m_thread.detach();
    else
        Join();
    // Only after the join, because the thread writes to the file until it ends.
    CloseFile();
}

// Sets m_slot before the thread exists, since Run reads it first. On false no thread ran, so the
// slot is still the caller's to release.
bool StreamPump::Start(int slot) {
    m_slot = slot;
    try {
        m_thread = std::thread(&StreamPump::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void StreamPump::RequestStop() {
    {
        // The flag changes under the lock so that the loop cannot test it, miss the notification
        // and then wait without a time limit.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
}

void StreamPump::Join() {
    if (m_thread.joinable() && !OnOwnThread()) m_thread.join();
}

void StreamPump::Wake() { m_wake.notify_all(); }

void StreamPump::ReceiverFiled() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Later calls change nothing, so replacing the callback does not restart the stream's
        // time.
        if (!m_awaitingReceiver) return;
        m_awaitingReceiver = false;
        m_controlChanged = true;  // the stream's time starts now
    }
    m_wake.notify_all();
}

int32_t StreamPump::Command(int32_t command, int32_t value) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!ApplyCommand(command, value)) return 0;
        // Forces a rebase even at an unchanged rate; otherwise the time spent paused would count
        // as released on resume.
        m_controlChanged = true;
    }
    m_wake.notify_all();
    return 1;
}

bool StreamPump::ApplyCommand(int32_t command, int32_t value) {
    const PumpKind kind = m_setup.kind;
    const bool recorded = kind != PumpKind::Live;
    const bool timed = kind == PumpKind::Playback || kind == PumpKind::StreamDownload;
    const bool exponent = value >= 0 && value <= kFastestExponent;
    switch (command) {
    case 0:  // pause
    case 1:  // resume
        if (!recorded) return false;
        m_paused = command == 0;
        return true;
    case 2:  // seek
        if (kind != PumpKind::Playback || value < 0) return false;
        // Seconds become ticks, widened first so that the product cannot overflow. The pump thread
        // does the seek; a second one given before that replaces the first.
        m_seekTick = static_cast<uint64_t>(value) * MediaSource::kFrameRate;
        return true;
    case 3:  // faster
        if (!timed || !exponent) return false;
        // Full speed leaves the exponent alone and outranks it in PacingFor. For a playback, 3 is
        // an ordinary exponent: 2^3, eight times the speed.
        if (kind == PumpKind::StreamDownload && value == kFullSpeedValue)
            m_fullSpeed = true;
        else
            m_speedExponent = value;
        return true;
    case 4:  // slower
        if (!timed || !exponent) return false;
        // The exponent is set, not added to: 2 here means a quarter of normal speed, whatever went
        // before, and 0 means normal speed.
        m_speedExponent = -value;
        return true;
    default:
        return false;
    }
}

NetStreamState StreamPump::State() const {
    NetStreamState state{};
    state.kind = StateKind(m_setup.kind);
    state.login = m_setup.login;
    state.channel = m_setup.channel;
    state.total = m_setup.program.TotalBytes();
    // m_setup is const and needs no lock. The position is the one last published, because the
    // reader belongs to the pump thread.
    std::lock_guard<std::mutex> guard(m_lock);
    state.paused = m_paused ? 1 : 0;
    state.speedExponent = m_speedExponent;
    state.fullSpeed = m_fullSpeed ? 1 : 0;
    state.ended = m_ended ? 1 : 0;
    state.failed = m_failed ? 1 : 0;
    state.delivered = m_delivered;
    return state;
}

void StreamPump::Run() {
    DeliveryTargets::BindCurrentThread(m_slot);
    // An exception that left the thread's routine would terminate the process.
    try {
        while (Step()) {
        }
    } catch (const std::exception& error) {
        trace::Line("stream %d ended: %s", static_cast<int>(m_setup.stream), error.what());
    } catch (...) {
        trace::Line("stream %d ended", static_cast<int>(m_setup.stream));
    }
    CloseFile();
    DeliveryTargets::BindCurrentThread(InFlightSlots::kNoSlot);
    m_targets.ReleaseSlot(m_slot);
    // Set last: ReapFinished takes it to mean that a join will not wait, so nothing may follow
    // that could block.
    m_finished.store(true, std::memory_order_release);
}

bool StreamPump::Step() {
    const NetDeliverySettings settings = m_settings.Get();
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_stopping) return false;
    // Before Publish and Idle, so that a playback waiting at its end leaves it in this same round.
    ApplySeek();
    Publish();
    if (Idle()) {
        // No time limit: a command, a filed receiver, a stop or Wake ends the wait. Returning true
        // has every condition tested again, so a spurious wakeup does no harm.
        m_wake.wait(lock);
        return true;
    }
    const Clock::time_point now = Clock::now();
    UpdatePacing(now, settings);
    Clock::time_point retry = now;
    const size_t size = DueBytes(now, settings, retry);
    if (size == 0) {
        m_wake.wait_until(lock, retry);
        return true;
    }
    // Callbacks may command or query this very stream, which takes m_lock.
    lock.unlock();
    return DeliverChunk(size);
}

void StreamPump::ApplySeek() {
    if (m_seekTick) {
        m_reader.SeekToTick(m_setup.program.KeyTickAtOrBefore(*m_seekTick));
        m_seekTick.reset();
        m_target = 0;
    }
}

void StreamPump::Publish() {
    m_delivered = m_reader.Offset();
    m_ended = m_reader.AtEnd();
}

bool StreamPump::Idle() const { return m_awaitingReceiver || m_paused || m_failed || m_reader.AtEnd(); }

StreamPump::Pacing StreamPump::PacingFor(const NetDeliverySettings& settings) const {
    if (m_fullSpeed) return {true, static_cast<double>(settings.deliveryRate)};
    // Exponent 2 gives 4 times the frame rate, -1 gives half of it, each scaled by the pace
    // setting.
    const double speed = std::ldexp(1.0, m_speedExponent);
    return {false, MediaSource::kFrameRate * settings.pace * speed};
}

void StreamPump::UpdatePacing(Clock::time_point now, const NetDeliverySettings& settings) {
    const Pacing pacing = PacingFor(settings);
    // Rebasing every round would throw away the time already waited.
    if (!m_controlChanged && !(pacing != m_pacing)) return;
    m_controlChanged = false;
    m_pacing = pacing;
    // Pictures: the one being delivered counts as released; bytes: none yet.
    const uint64_t base = pacing.bytes ? m_reader.Offset() : m_reader.Tick() + 1;
    m_clock.Rebase(now, base, pacing.perSecond);
}

uint64_t StreamPump::Remaining() const { return m_setup.program.TotalBytes() - m_reader.Offset(); }

size_t StreamPump::DueBytes(Clock::time_point now, const NetDeliverySettings& settings, Clock::time_point& retry) {
    // The size drawn is kept while the chunk waits, so that its due time stays put; it is drawn
    // again after a delivery or a seek, or when new limits exclude it.
    if (m_target < settings.chunkMin || m_target > settings.chunkMax)
        m_target = m_sizer.Next(settings.chunkMin, settings.chunkMax);
    const uint64_t remaining = Remaining();
    const uint64_t wanted = std::min<uint64_t>(m_target, remaining);
    if (m_clock.Unlimited()) return static_cast<size_t>(wanted);
    const uint64_t offset = m_reader.Offset();
    // At 1000 bytes per second, a 500 byte chunk wanted right after a rebase goes out half a
    // second later.
    if (m_pacing.bytes) {
        // A rate: wait until the whole chunk is due.
        if (m_clock.Released(now) >= offset + wanted) return static_cast<size_t>(wanted);
        retry = m_clock.WhenReleased(offset + wanted, now);
        return 0;
    }
    // Pictures: send what is due once at least chunkMin bytes (or the rest) are.
    const uint64_t ticks = std::min(m_clock.Released(now), m_setup.program.TotalTicks());
    // ticks counts released pictures, so this is the byte just past the last of them.
    const uint64_t due = m_setup.program.OffsetOfTick(ticks) - offset;
    // With chunkMin 1000 and 700 bytes due, the chunk goes out if 700 is all that remains; with
    // 5000 remaining it waits for the next picture.
    if (due >= std::min<uint64_t>(settings.chunkMin, remaining))
        return static_cast<size_t>(std::min(due, wanted));
    retry = m_clock.WhenReleased(ticks + 1, now);
    return 0;
}

bool StreamPump::DeliverChunk(size_t size) {
    // The buffer was sized from the limits at construction, which may have grown since.
    if (m_chunk.size() < size) m_chunk.resize(size);
    const size_t length = m_reader.Read(m_chunk.data(), size);
    m_target = 0;
    if (m_setup.kind == PumpKind::FileDownload) {
        const bool written = WriteChunk(length);
        return ReportPosition(!written);
    }
    // A stream found withdrawn while sending gets no position report either.
    return SendChunk(length) && ReportPosition(false);
}

bool StreamPump::SendChunk(size_t length) {
    StreamRecord record;
    // The serial goes along because a handle can be reused: this pump must not deliver to a later
    // stream under the same number. False ends the loop.
    if (!m_targets.BeginStream(m_slot, m_setup.stream, m_setup.serial, record)) return false;
    DeliveryScope scope(m_targets, m_slot);
    const auto bytes = static_cast<uint32_t>(length);
    try {
        if (record.onRecord != nullptr) {
            // The data pointer holds only during the call, as the next chunk is read into the same
            // buffer.
            const StreamDataChunk chunk{NETSDK_DATA_STREAM, m_chunk.data(), bytes};
            record.onRecord(m_setup.stream, &chunk, record.recordUser);
        } else if (record.onData != nullptr) {
            record.onData(m_setup.stream, NETSDK_DATA_STREAM, m_chunk.data(), bytes, record.dataUser);
        }
    } catch (...) {
        // A callback's exception must not end the stream.
    }
    return true;
}

bool StreamPump::WriteChunk(size_t length) {
    // fclose counts as part of the write, since buffered bytes may fail to reach the disk only
    // then.
    bool written = m_file != nullptr && std::fwrite(m_chunk.data(), 1, length, m_file) == length;
    if (written && m_reader.AtEnd()) {
        // Complete: the file is closed before the last progress report.
        written = std::fclose(m_file) == 0;
        // Cleared even when fclose failed, because the file must not be closed twice.
        m_file = nullptr;
    }
    if (!written) {
        CloseFile();
        std::lock_guard<std::mutex> guard(m_lock);
        // Makes Idle true, so the pump reports the failure once and then waits to be stopped.
        m_failed = true;
    }
    return written;
}

bool StreamPump::ReportPosition(bool writeFailed) {
    if (m_setup.kind == PumpKind::Live) return true;
    StreamRecord record;
    // A delivery of its own: the stream may have been withdrawn since its data went out.
    if (!m_targets.BeginStream(m_slot, m_setup.stream, m_setup.serial, record)) return false;
    DeliveryScope scope(m_targets, m_slot);
    const uint32_t total = Position32(m_setup.program.TotalBytes());
    try {
        if (record.onFileProgress != nullptr) {
            const int32_t done = writeFailed ? NETSDK_PROGRESS_WRITE_FAILED : FileProgress32(m_reader.Offset());
            record.onFileProgress(m_setup.stream, total, done, record.fileProgressUser);
        } else if (record.onPos != nullptr) {
            record.onPos(m_setup.stream, total, Position32(m_reader.Offset()), record.posUser);
        }
    } catch (...) {
        // As above.
    }
    return true;
}

// May be called repeatedly, as WriteChunk, Run and the destructor each do so without knowing
// whether the file is still open.
void StreamPump::CloseFile() {
    if (m_file == nullptr) return;
    std::fclose(m_file);
    m_file = nullptr;
}

}  // namespace netsdk
