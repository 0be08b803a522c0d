#include "media/CStreamSession.h"

#include "frame/ClientCall.h"
#include "media/SessionClock.h"
#include "writers/CAVIConver.h"
#include "writers/CFileNoConvert.h"

#include <StreamReaderModule.h>

#include <algorithm>
#include <chrono>
#include <cstring>

// Wakes the watchdog once a second; cleared `running` makes it return.
struct CStreamSession::WatchdogControl {
    std::weak_ptr<CStreamSession> session;
    std::mutex lock;                 // guards `running` for the sleeping wait
    std::condition_variable wake;    // signalled when `running` is cleared
    bool running = false;

    bool SleepOneSecond() {
        std::unique_lock<std::mutex> guard(lock);
        wake.wait_for(guard, std::chrono::seconds(1), [&] { return !running; });
        return running;
    }
    bool Running() {
        std::lock_guard<std::mutex> guard(lock);
        return running;
    }
    void Stop() {
        std::lock_guard<std::mutex> guard(lock);
        running = false;
        wake.notify_all();
    }
};

namespace {

constexpr int32_t kVideoKind = 1;
constexpr int32_t kAudioKind = 2;
constexpr int32_t kIFrame = 0;
constexpr int32_t kPFrame = 1;
constexpr int32_t kDiskFull = PEXA_POSITION_DISK_FULL;
constexpr int32_t kStalled = PEXA_POSITION_STALLED;
// Low 32 bits that would read as -1 or -2, and what is reported instead.
constexpr uint32_t kStalledBits = 0xFFFFFFFEu;
constexpr uint32_t kLastPlainBits = 0xFFFFFFFDu;

// The header block of a frame: its first bytes with byte 3 replaced by a
// kind code. Returns the block's length, or 0 for frames that are skipped.
uint32_t BuildFrameHeader(const ParserFrame& frame, uint8_t (&header)[16]) {
    uint32_t length = 0;
    uint8_t code = 0;
    if (frame.kind == kVideoKind && frame.type == kIFrame) {
        length = 16;
        code = CStreamSession::kIFrameCode;
    } else if (frame.kind == kVideoKind && frame.type == kPFrame) {
        length = 8;
        code = CStreamSession::kPFrameCode;
    } else if (frame.kind == kAudioKind) {
        length = 8;
        code = CStreamSession::kAudioFrameCode;
    } else {
        return 0;
    }
    if (frame.header == nullptr) return 0;
    std::memcpy(header, frame.header, length);
    header[3] = code;
    return length;
}

}  // namespace

CStreamSession::CStreamSession(int32_t stream, int32_t login)
    : m_stream(stream), m_login(login), m_parser(STREAM_PARSER_Create(0, 1)), m_watchdogThread(new CMyThread(nullptr)) {}

CStreamSession::~CStreamSession() {
    EnableWatchdog(false);
    if (m_parser != nullptr) STREAM_PARSER_Destroy(m_parser);
    if (m_writer != nullptr) {
        m_writer->Close();
        delete m_writer;
    }
    CMyThread::Dispose(m_watchdogThread);
}

void CStreamSession::SetCallbacks(StreamDataCallback data, StreamPosCallback pos, void* user) {
    DeliveryGate::Pass pass(m_gate);
    if (!pass) return;
    m_dataCallback = data;
    m_posCallback = pos;
    m_user = user;
}

bool CStreamSession::Close() {
    if (m_gate.HeldByCaller()) m_closedFromInside = true;
    m_closed.store(true);
    return m_gate.Close(!clientcall::InsideClientCallback() && !OnWatchdogThread());
}

void CStreamSession::End() {
    if (!Close()) return;
    // A file that could not take its last bytes is told of before the stop
    // returns, on the stopping thread: no delivery of this stream runs now.
    if (DetachWriter() == CDecodeConvert::kWriteDiskFull && m_posCallback != nullptr)
        clientcall::Invoke(m_posCallback, m_stream, ReportedValue(m_total.load()), kDiskFull, m_user);
}

uint32_t CStreamSession::ReportedValue(uint64_t value) {
    const auto low = static_cast<uint32_t>(value);
    return low >= kStalledBits ? kLastPlainBits : low;
}

void CStreamSession::InputData(int32_t stream, int32_t dataType, const uint8_t* data, uint32_t length) {
    DeliveryGate::Arrival arrival;
    arrival.stream = stream;
    arrival.dataType = dataType;
    arrival.data = data;
    arrival.length = length;
    DeliveryGate::Pass pass(m_gate, &arrival);
    if (!pass) return;
    TakeChunk(stream, dataType, data, length);
    FinishDelivery(pass);
}

void CStreamSession::SetTotal(int32_t stream, uint32_t total, uint32_t /*done*/) {
    DeliveryGate::Arrival arrival;
    arrival.isTotal = true;
    arrival.stream = stream;
    arrival.total = total;
    DeliveryGate::Pass pass(m_gate, &arrival);
    if (!pass) return;
    TakeTotal(total);
    FinishDelivery(pass);
}

void CStreamSession::SetKnownTotal(uint64_t total) {
    DeliveryGate::Pass pass(m_gate);
    if (!pass) return;
    m_total.store(total);
}

void CStreamSession::FinishDelivery(DeliveryGate::Pass& pass) {
    std::vector<DeliveryGate::Parked> parked;
    bool finish = false;
    while (!pass.LeaveUnlessParked(parked, finish)) {
        for (const DeliveryGate::Parked& item : parked) {
            if (item.isTotal)
                TakeTotal(item.total);
            else
                TakeChunk(item.stream, item.dataType, item.bytes.empty() ? nullptr : item.bytes.data(),
                          static_cast<uint32_t>(item.bytes.size()));
        }
    }
    if (finish) DetachWriter();
}

void CStreamSession::TakeTotal(uint32_t total) {
    // The library's total has 32 bits; the session's, 64. Its high bits are
    // those that put it nearest to the total known so far.
    constexpr uint64_t kLap = uint64_t{1} << 32;
    const uint64_t known = m_total.load();
    uint64_t full = (known & ~(kLap - 1)) | total;
    if (full + kLap / 2 < known)
        full += kLap;
    else if (full > known + kLap / 2 && full >= kLap)
        full -= kLap;
    m_total.store(full);
}

void CStreamSession::TakeChunk(int32_t stream, int32_t dataType, const uint8_t* data, uint32_t length) {
    const uint64_t position = std::min(m_position.load() + length, m_total.load());
    m_position.store(position);
    m_lastDataTime.store(sessionclock::Now());
    m_stallReported = false;

    if (m_parser == nullptr || data == nullptr) return;
    if (STREAM_PARSER_InputData(m_parser, data, length) != 0) return;
    // Drain every frame: frames left behind would point into this chunk.
    while (const ParserFrame* frame = STREAM_PARSER_GetNextFrame(m_parser)) {
        if (m_dataCallback == nullptr && !m_writerAttached.load()) continue;
        HandleFrame(stream, dataType, *frame);
    }
}

void CStreamSession::HandleFrame(int32_t stream, int32_t dataType, const ParserFrame& frame) {
    uint8_t header[16];
    const uint32_t headerLength = BuildFrameHeader(frame, header);
    if (headerLength == 0) return;
    // The frame's two calls go together: a stop from another thread arriving
    // between them does not split them; one made inside the first does.
    if (m_dataCallback != nullptr && !m_closed.load()) {
        clientcall::Invoke(m_dataCallback, stream, dataType, static_cast<const uint8_t*>(header), headerLength, m_user);
        if (!m_closedFromInside)
            clientcall::Invoke(m_dataCallback, stream, dataType, frame.payload, frame.payloadLength, m_user);
    }
    // A stop made while this chunk is being handled still lets its frames
    // reach the file; only the client hears no more.
    if (!m_writerAttached.load() || m_writer == nullptr) return;
    const int32_t written = m_writer->WriteFrame(header, static_cast<int32_t>(headerLength), frame.width,
                                                 frame.height, frame.frameRate, &frame);
    if (written == kDiskFull) ReportPosition(kDiskFull);
    ReportPosition(static_cast<int32_t>(ReportedValue(m_position.load())));
}

void CStreamSession::ReportPosition(int32_t position) {
    if (m_posCallback == nullptr || m_closed.load()) return;
    clientcall::Invoke(m_posCallback, m_stream, ReportedValue(m_total.load()), position, m_user);
}

int32_t CStreamSession::AttachWriter(const char* fileName) {
    const bool avi = fileName != nullptr && std::strstr(fileName, ".avi") != nullptr;
    CDecodeConvert* writer = avi ? static_cast<CDecodeConvert*>(new CAVIConver())
                                 : static_cast<CDecodeConvert*>(new CFileNoConvert());
    const int32_t opened = fileName != nullptr ? writer->Open(fileName, false) : -1;
    {
        DeliveryGate::Pass pass(m_gate);
        if (!pass) {
            writer->Close();
            delete writer;
            return -1;
        }
        delete m_writer;
        m_writer = writer;
        m_writerAttached.store(true);
        m_lastDataTime.store(sessionclock::Now());  // silence counts from here
        m_checkPoint.store(0);
    }
    if (opened == 0) EnableWatchdog(true);
    return opened;
}

int32_t CStreamSession::DetachWriter() {
    if (!m_writerAttached.load() || m_writer == nullptr) return CDecodeConvert::kWriteTaken;
    EnableWatchdog(false);
    const int32_t closed = m_writer->Close();
    m_writerAttached.store(false);
    return closed;
}

bool CStreamSession::OnWatchdogThread() const { return QThread::currentThread() == m_watchdogThread; }

void CStreamSession::EnableWatchdog(bool on) {
    if (on) {
        if (m_watchdogThread->isRunning()) return;
        m_watchdog = std::make_shared<WatchdogControl>();
        m_watchdog->session = weak_from_this();
        m_watchdog->running = true;
        // The thread owns a reference to the control block, so the block
        // outlives a session destroyed while the thread still runs.
        m_watchdogThread->SetRoutine(&CStreamSession::WatchdogLoop,
                                     new std::shared_ptr<WatchdogControl>(m_watchdog));
        m_watchdogThread->start(QThread::InheritPriority);
        return;
    }
    if (!m_watchdog) return;
    m_watchdog->Stop();
    // Never wait from inside a client callback: the watchdog may be waiting
    // at this stream's gate, held by that callback.
    if (!OnWatchdogThread() && !clientcall::InsideClientCallback()) m_watchdogThread->wait();
}

int32_t CStreamSession::WatchdogLoop(void* argument) {
    if (argument == nullptr) return 0;
    std::unique_ptr<std::shared_ptr<WatchdogControl>> owned(static_cast<std::shared_ptr<WatchdogControl>*>(argument));
    const std::shared_ptr<WatchdogControl> control = *owned;
    while (control->Running()) {
        {
            std::shared_ptr<CStreamSession> session = control->session.lock();
            if (!session) break;
            session->WatchdogPass();
        }  // may destroy the session, on this thread
        if (!control->SleepOneSecond()) break;
    }
    return 0;
}

void CStreamSession::WatchdogPass() {
    const uint32_t now = sessionclock::Now();
    if (m_checkPoint.load() == 0) m_checkPoint.store(now);
    if (now - m_checkPoint.load() <= kCheckIntervalSeconds) return;
    m_checkPoint.store(now);
    if (now - m_lastDataTime.load() <= kStallSeconds) return;
    DeliveryGate::Pass pass(m_gate);
    if (!pass) return;
    if (!m_stallReported) {
        m_stallReported = true;
        ReportPosition(kStalled);
    }
    FinishDelivery(pass);
}
