/*
 * Owns the pumps by stream handle and ends them without letting a delivering thread wait for a
 * pump. Ending moves pumps out of the map under m_lock and hands them to Dispose, which stops them
 * and joins those it may; the others go to m_retired. ReapFinished destroys these once their
 * threads are done, whenever a later start or end comes by. Joins happen outside m_lock, because a
 * callback still running may need it to return.
 */
#include "StreamPumps.h"

#include "DeliveryTargets.h"

#include <algorithm>

namespace netsdk {

StreamPumps::StreamPumps(DeliveryTargets& targets, const DeliverySettings& settings)
    : m_targets(targets), m_settings(settings) {}

StreamPumps::~StreamPumps() { EndAll(); }

bool StreamPumps::Start(PumpSetup setup) {
    ReapFinished();
    const int32_t stream = setup.stream;
    const int slot = m_targets.AcquireSlot(true);
    if (slot == InFlightSlots::kNoSlot) {
        // No pump has taken over the file yet. Once one exists, its destructor closes it.
        if (setup.file != nullptr) std::fclose(setup.file);
        return false;
    }
    auto pump = std::make_unique<StreamPump>(m_targets, m_settings, std::move(setup));
    Pumps replaced;
    {
        // Filed as its thread starts, so that its first callback can command it.
        std::lock_guard<std::mutex> guard(m_lock);
        if (!pump->Start(slot)) {
            // The thread that would have released the slot never ran.
            m_targets.ReleaseSlot(slot);
            return false;
        }
        std::unique_ptr<StreamPump>& entry = m_pumps[stream];
        // A pump still filed under this handle is only moved out here; Dispose takes m_lock itself
        // and may join.
        if (entry) replaced.push_back(std::move(entry));
        entry = std::move(pump);
    }
    Dispose(std::move(replaced));
    return true;
}

void StreamPumps::ReceiverFiled(int32_t stream) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_pumps.find(stream);
    if (found != m_pumps.end()) found->second->ReceiverFiled();
}

int32_t StreamPumps::Command(int32_t stream, int32_t command, int32_t value) {
    // Held during the call so that the pump cannot be taken out and destroyed meanwhile.
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_pumps.find(stream);
    return found == m_pumps.end() ? 0 : found->second->Command(command, value);
}

bool StreamPumps::State(int32_t stream, NetStreamState& state) const {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_pumps.find(stream);
    if (found == m_pumps.end()) return false;
    state = found->second->State();
    return true;
}

int32_t StreamPumps::Running() const {
    std::lock_guard<std::mutex> guard(m_lock);
    int32_t running = 0;
    for (const auto& entry : m_pumps)
        if (!entry.second->Finished()) ++running;
    // Retired pumps count too, as their threads may still be inside a callback. A pump idling at
    // its end also counts until it is stopped.
    for (const auto& pump : m_retired)
        if (!pump->Finished()) ++running;
    return running;
}

void StreamPumps::WakeAll() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& entry : m_pumps) entry.second->Wake();
}

// Hands ownership to the caller without stopping the pump; End does that and accepts the null
// returned for an unknown stream.
std::unique_ptr<StreamPump> StreamPumps::Take(int32_t stream) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_pumps.find(stream);
    if (found == m_pumps.end()) return nullptr;
    std::unique_ptr<StreamPump> pump = std::move(found->second);
    m_pumps.erase(found);
    return pump;
}

void StreamPumps::End(std::unique_ptr<StreamPump> pump) {
    if (!pump) return;
    Pumps ended;
    ended.push_back(std::move(pump));
    Dispose(std::move(ended));
}

void StreamPumps::EndForLogins(const std::vector<int32_t>& logins) {
    Pumps ended;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto entry = m_pumps.begin(); entry != m_pumps.end();) {
            const int32_t login = entry->second->Login();
            if (std::find(logins.begin(), logins.end(), login) == logins.end()) {
                ++entry;
                continue;
            }
            ended.push_back(std::move(entry->second));
            // erase gives the next entry, so the loop itself does not advance.
            entry = m_pumps.erase(entry);
        }
    }
    Dispose(std::move(ended));
}

void StreamPumps::EndAll() {
    Pumps ended;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& entry : m_pumps) ended.push_back(std::move(entry.second));
        m_pumps.clear();
        // A delivering thread may not join, so it leaves the retired pumps, already asked to stop,
        // where they are.
        if (DeliveryTargets::CurrentSlot() == InFlightSlots::kNoSlot) {
            for (auto& pump : m_retired) ended.push_back(std::move(pump));
            m_retired.clear();
        }
    }
    Dispose(std::move(ended));
}

// A thread holding a delivery slot joins no pump: two callbacks each ending the other's stream
// would wait for each other forever.
bool StreamPumps::MayJoin(const StreamPump& pump) {
    return DeliveryTargets::CurrentSlot() == InFlightSlots::kNoSlot && !pump.OnOwnThread();
}

void StreamPumps::Dispose(Pumps pumps) {
    // All are asked first, so that they wind down together and the joins take about as long as the
    // slowest, not the sum.
    for (auto& pump : pumps) pump->RequestStop();
    Pumps retire;
    for (auto& pump : pumps) {
        if (MayJoin(*pump))
            pump.reset();  // joins
        else
            retire.push_back(std::move(pump));
    }
    if (!retire.empty()) {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& pump : retire) m_retired.push_back(std::move(pump));
    }
    ReapFinished();
}

void StreamPumps::ReapFinished() {
    // Declared outside the locked block, so that the pumps are destroyed after m_lock is released.
    Pumps finished;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto pump = m_retired.begin(); pump != m_retired.end();) {
            if ((*pump)->Finished() && !(*pump)->OnOwnThread()) {
                finished.push_back(std::move(*pump));
                pump = m_retired.erase(pump);
            } else {
                ++pump;
            }
        }
    }
    // Their threads have returned: destroying them joins at once.
}

}  // namespace netsdk
