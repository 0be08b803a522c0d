// The thread of one simulated stream: reads its program and delivers it in
// chunks of random size to the stream's filed callbacks (or, for a
// library-side download, into its file), paced by the delivery settings and
// the playback commands. A delivery goes through DeliveryTargets like every
// other, so the stop contract holds for it: once the stream is no longer
// filed, the pump delivers nothing more and ends.
#pragma once

#include "ChunkSizer.h"
#include "PaceClock.h"
#include "ProgramReader.h"
#include "StreamProgram.h"

#include <NetSDKControl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace netsdk {

class DeliverySettings;
class DeliveryTargets;

enum class PumpKind { Live, Playback, StreamDownload, FileDownload };

struct PumpSetup {
    int32_t stream = 0;
    uint64_t serial = 0;  // the StreamRecord's
    int32_t login = 0;
    int32_t channel = 0;
    PumpKind kind = PumpKind::Live;
    StreamProgram program;
    std::FILE* file = nullptr;  // library-side download: the open file, owned by the pump
};

class StreamPump {
public:
    StreamPump(DeliveryTargets& targets, const DeliverySettings& settings, PumpSetup setup);
    ~StreamPump();  // joins the thread unless it is the calling one; closes the file
    StreamPump(const StreamPump&) = delete;
    StreamPump& operator=(const StreamPump&) = delete;

    // Starts the thread, which delivers holding `slot` and releases it when it ends.
    bool Start(int slot);
    // Asks the thread to end after its delivery in progress.
    void RequestStop();
    // Waits for the thread (not from the thread itself).
    void Join();
    bool OnOwnThread() const { return m_thread.get_id() == std::this_thread::get_id(); }
    // The thread has returned from its routine (joining it does not wait).
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    // Any running thread wakes up to look at the settings again.
    void Wake();

    // A live stream begins once it has a data callback, so that the first
    // bytes its receiver sees start with an I frame.
    void ReceiverFiled();

    // A playback command (NetSDK.h); 1 when it applies to this stream.
    int32_t Command(int32_t command, int32_t value);
    NetStreamState State() const;

    int32_t Login() const { return m_setup.login; }

private:
    using Clock = PaceClock::Clock;

    struct Pacing {
        bool bytes = false;     // bytes per second, else pictures per second
        double perSecond = 0;   // 0: as fast as possible
        bool operator!=(const Pacing& other) const {
            return bytes != other.bytes || perSecond != other.perSecond;
        }
    };

    void Run();
    // One round: waits, or delivers one chunk; false once the pump must end.
    bool Step();
    // Both under m_lock.
    bool ApplyCommand(int32_t command, int32_t value);
    void ApplySeek();
    void Publish();
    bool Idle() const;
    Pacing PacingFor(const NetDeliverySettings& settings) const;
    void UpdatePacing(Clock::time_point now, const NetDeliverySettings& settings);
    // The size of the chunk to deliver now, or 0 with the time to look again.
    size_t DueBytes(Clock::time_point now, const NetDeliverySettings& settings, Clock::time_point& retry);
    uint64_t Remaining() const;

    bool DeliverChunk(size_t size);
    bool SendChunk(size_t length);
    bool WriteChunk(size_t length);
    bool ReportPosition(bool writeFailed);
    void CloseFile();

    DeliveryTargets& m_targets;
    const DeliverySettings& m_settings;
    const PumpSetup m_setup;

    // The pump thread's own.
    ProgramReader m_reader;
    PaceClock m_clock;
    Pacing m_pacing;
    ChunkSizer m_sizer;
    std::vector<uint8_t> m_chunk;
    uint32_t m_target = 0;  // size of the next chunk; 0: to be picked
    std::FILE* m_file = nullptr;
    int m_slot = -1;

    // Guards the commands and the published state between the pump thread
    // and the threads that command or observe the stream. Never held while
    // a callback runs.
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_awaitingReceiver = false;  // live, until its first data callback
    bool m_paused = false;
    int32_t m_speedExponent = 0;
    bool m_fullSpeed = false;
    bool m_controlChanged = false;
    std::optional<uint64_t> m_seekTick;
    bool m_failed = false;
    uint64_t m_delivered = 0;
    bool m_ended = false;

    std::atomic<bool> m_finished{false};
    std::thread m_thread;  // started and joined by the owner
};

}  // namespace netsdk
