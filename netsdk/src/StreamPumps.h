// The threads of the simulated streams, by stream handle. Ending a pump joins
// its thread, except from inside a delivery (the thread might be the caller,
// or wait for it): then the pump is retired and joined once its thread has
// finished, at the latest by EndAll.
#pragma once

#include "StreamPump.h"

#include <NetSDKControl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace netsdk {

class DeliverySettings;
class DeliveryTargets;

class StreamPumps {
public:
    StreamPumps(DeliveryTargets& targets, const DeliverySettings& settings);
    ~StreamPumps();
    StreamPumps(const StreamPumps&) = delete;
    StreamPumps& operator=(const StreamPumps&) = delete;

    // Starts delivering the program to the filed stream `setup.stream`;
    // false when no delivery slot is free or no thread can be started.
    bool Start(PumpSetup setup);

    // The stream's data callback has been filed.
    void ReceiverFiled(int32_t stream);
    // A playback command for the stream's pump; 0 for a stream without one.
    int32_t Command(int32_t stream, int32_t command, int32_t value);
    // The pump's state; false for a stream without one.
    bool State(int32_t stream, NetStreamState& state) const;
    // Pumps whose thread has not finished.
    int32_t Running() const;
    // Every pump looks at the delivery settings again.
    void WakeAll();

    // Takes the stream's pump out (null when it has none): the handle's next
    // stream may start its own while this one is still being ended.
    std::unique_ptr<StreamPump> Take(int32_t stream);
    // Ends a pump taken out.
    void End(std::unique_ptr<StreamPump> pump);
    // Ends the pumps of these logins.
    void EndForLogins(const std::vector<int32_t>& logins);
    // Ends every pump; outside a delivery, also waits for the retired ones.
    void EndAll();

private:
    using Pumps = std::vector<std::unique_ptr<StreamPump>>;

    void Dispose(Pumps pumps);
    void ReapFinished();
    static bool MayJoin(const StreamPump& pump);

    DeliveryTargets& m_targets;
    const DeliverySettings& m_settings;

    // Guards the pumps by handle and the retired ones. Never held while a
    // pump thread is joined, as its callbacks may command pumps (lock order:
    // this, then a pump's lock or the delivery targets' lock).
    mutable std::mutex m_lock;
    std::unordered_map<int32_t, std::unique_ptr<StreamPump>> m_pumps;
    Pumps m_retired;
};

}  // namespace netsdk
