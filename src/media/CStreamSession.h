// One open stream (live view, playback or download): feeds the network
// library's raw chunks to a parser of its own, hands every frame to the
// client's data callback and, during a download, to a file writer, reports
// the position, and watches a download for stalls.
//
// Deliveries of one session (chunks, totals, the watchdog's report) pass its
// DeliveryGate one at a time; the gate is held while this stream's client
// callbacks run and never while another stream's do. Close shuts the gate so
// that no client callback starts afterwards and, unless called from inside a
// client callback, waits for a running delivery. A delivery in progress when
// the session closes still hands the rest of its chunk to the writer; the
// writer is closed when that delivery returns.
//
// Position and total are counted in 64 bits; reports carry their low 32 bits,
// with the two values that mean "stalled" (-1) and "disk full" (-2) replaced
// by 0xFFFFFFFD (ReportedValue).
#pragma once

#include "frame/CMyThread.h"
#include "media/DeliveryGate.h"

#include <pexa_adapter.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class CDecodeConvert;
struct ParserFrame;

class CStreamSession : public std::enable_shared_from_this<CStreamSession> {
public:
    // Silence limits of the download watchdog, in seconds.
    static constexpr uint32_t kCheckIntervalSeconds = 15;
    static constexpr uint32_t kStallSeconds = 30;
    // Byte 3 of the header block handed to the client and the writers.
    static constexpr uint8_t kIFrameCode = 0xFD;
    static constexpr uint8_t kPFrameCode = 0xFC;
    static constexpr uint8_t kAudioFrameCode = 0xF0;

    // `login`: the log-in the stream was started with (0 when unknown).
    explicit CStreamSession(int32_t stream, int32_t login = 0);
    ~CStreamSession();
    CStreamSession(const CStreamSession&) = delete;
    CStreamSession& operator=(const CStreamSession&) = delete;

    void SetCallbacks(StreamDataCallback data, StreamPosCallback pos, void* user);
    void InputData(int32_t stream, int32_t dataType, const uint8_t* data, uint32_t length);
    // The library's total (32 bits): taken as the low bits of the total
    // nearest to the one known so far.
    void SetTotal(int32_t stream, uint32_t total, uint32_t done);
    // The total known from the recording's size.
    void SetKnownTotal(uint64_t total);
    // Creates the writer chosen by the file name (".avi": AVI, else plain),
    // opens it and starts the watchdog; returns the writer's Open result
    // (the watchdog runs only when it is 0).
    int32_t AttachWriter(const char* fileName);
    // Closes the writer; its Close result (-2: bytes it could not write).
    int32_t DetachWriter();
    void EnableWatchdog(bool on);
    static int32_t WatchdogLoop(void* control);

    // No client callback of this session starts after Close returns (but
    // for the payload call of a frame whose header call is running); a
    // running one is waited for unless Close is called inside a client
    // callback (or on the watchdog's thread). True when the caller is to
    // detach the writer; false when the delivery inside does it as it leaves
    // (or an earlier Close took it on).
    bool Close();
    // Close, then the writer is detached now or by the delivery inside.
    // Detached now, a writer whose last bytes could not be written is
    // reported as -2 through the position callback, on this thread, before
    // End returns.
    void End();

    // Deliveries arriving at a busy gate while it lives are parked, not
    // waited for: a stop holds one around the network library's stop call.
    class StopInProgress {
    public:
        explicit StopInProgress(const std::shared_ptr<CStreamSession>& session)
            : m_scope(session ? &session->m_gate : nullptr) {}

    private:
        DeliveryGate::StopScope m_scope;
    };

    // The 32-bit value reported for a 64-bit position or total.
    static uint32_t ReportedValue(uint64_t value);

    uint64_t Position() const { return m_position.load(); }
    bool IsClosed() const { return m_closed.load(); }
    int32_t Login() const { return m_login; }
    // Deliveries waiting at the gate for the one inside.
    int DeliveriesWaiting() { return m_gate.Waiting(); }

private:
    struct WatchdogControl;

    void TakeChunk(int32_t stream, int32_t dataType, const uint8_t* data, uint32_t length);
    void TakeTotal(uint32_t total);
    // Takes over what was parked while this delivery was inside, leaves the
    // gate and, if the session was closed meanwhile, detaches the writer.
    void FinishDelivery(DeliveryGate::Pass& pass);
    void HandleFrame(int32_t stream, int32_t dataType, const ParserFrame& frame);
    void ReportPosition(int32_t position);
    void WatchdogPass();
    bool OnWatchdogThread() const;

    const int32_t m_stream;
    const int32_t m_login;
    void* m_parser;                          // owned; null when it could not be created
    StreamDataCallback m_dataCallback = nullptr;
    StreamPosCallback m_posCallback = nullptr;
    void* m_user = nullptr;
    CDecodeConvert* m_writer = nullptr;      // owned
    std::atomic<bool> m_writerAttached{false};
    CMyThread* m_watchdogThread;             // owned
    std::shared_ptr<WatchdogControl> m_watchdog;
    std::atomic<uint32_t> m_lastDataTime{0};
    std::atomic<uint32_t> m_checkPoint{0};   // the watchdog's latest check
    bool m_stallReported = false;            // inside the gate
    std::atomic<uint64_t> m_total{0};
    std::atomic<uint64_t> m_position{0};

    DeliveryGate m_gate;                // one delivery at a time; shut by Close
    std::atomic<bool> m_closed{false};  // Close was called (checked before client calls)
    bool m_closedFromInside = false;    // by the delivery inside, in one of its callbacks
};
