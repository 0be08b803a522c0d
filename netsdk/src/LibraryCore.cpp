/*
 * Wires the parts of the one process-wide core to each other, and resets them by stopping the
 * schedule, lanes and targets before it empties the login table, journal and devices.
 */
#include "LibraryCore.h"

#include "Trace.h"

namespace netsdk {

LibraryCore& LibraryCore::Instance() {
    // The comma operator runs the pinning before the constructor, and the static local makes
    // concurrent first callers share one core.
    static LibraryCore* const core = (KeepLoadedUntilExit(), new LibraryCore());
    return *core;
}

LibraryCore::LibraryCore()
    : m_devices(m_delivery),
      m_targets(m_logins),
      m_dispatcher(m_targets),
      m_lanes(m_dispatcher, m_targets),
      m_pumps(m_targets, m_delivery),
      m_sessions(m_devices, m_logins, m_targets, m_schedule),
      m_streams(m_targets, m_logins, m_pumps, m_delivery),
      m_deviceRequests(m_devices, m_logins),
      m_records(m_logins),
      m_disconnections(m_logins, m_pumps, m_lanes),
      m_schedule(m_logins, m_lanes, m_delivery, m_disconnections) {}

void LibraryCore::Reset() {
    if (DeliveryTargets::CurrentSlot() != InFlightSlots::kNoSlot) {
        trace::Line("reset from inside a delivery ignored");
        return;
    }
    m_schedule.Reset();
    m_lanes.Stop();
    m_targets.ForgetAll();
    m_targets.WaitForAll();
    m_streams.Reset();
    m_delivery.Reset();
    m_logins.Reset();
    m_sessions.Reset();
    m_scripts.Clear();
    m_journal.Reset();
    m_devices.Clear();
}

}  // namespace netsdk
