// The library's state, one per process: journal, scripts, simulated devices,
// sessions, delivery targets and lanes, and the operations over them.
#pragma once

#include "DeliveryDispatcher.h"
#include "DeliveryLanes.h"
#include "DeliverySettings.h"
#include "DeliveryTargets.h"
#include "DeviceDirectory.h"
#include "DeviceSchedule.h"
#include "DeviceOperations.h"
#include "Disconnections.h"
#include "Journal.h"
#include "LoginTable.h"
#include "RecordOperations.h"
#include "ScriptBook.h"
#include "SessionOperations.h"
#include "StreamOperations.h"
#include "StreamPumps.h"

namespace netsdk {

// On Windows the library pins itself so that it stays loaded until the
// process ends (LibraryUnload_win32.cpp); elsewhere nothing changes.
void KeepLoadedUntilExit();

class LibraryCore {
public:
    // Created on first use and never destroyed, so calls made while the
    // process exits still find it; the lanes and the simulated streams are
    // ended when it unloads.
    static LibraryCore& Instance();

    Journal& journal() { return m_journal; }
    ScriptBook& scripts() { return m_scripts; }
    DeviceDirectory& devices() { return m_devices; }
    DeliveryTargets& targets() { return m_targets; }
    DeliveryLanes& lanes() { return m_lanes; }
    SessionOperations& sessions() { return m_sessions; }
    StreamOperations& streams() { return m_streams; }
    DeviceOperations& deviceRequests() { return m_deviceRequests; }
    RecordOperations& records() { return m_records; }
    DeliverySettings& delivery() { return m_delivery; }
    StreamPumps& pumps() { return m_pumps; }
    Disconnections& disconnections() { return m_disconnections; }
    DeviceSchedule& schedule() { return m_schedule; }

    // Back to the state of a freshly loaded library; ignored when called from
    // inside a delivery (it would wait for itself).
    void Reset();

private:
    LibraryCore();

    Journal m_journal;
    ScriptBook m_scripts;
    DeliverySettings m_delivery;  // before the devices, which apply a file's settings to it
    DeviceDirectory m_devices;
    LoginTable m_logins;
    DeliveryTargets m_targets;
    DeliveryDispatcher m_dispatcher;
    DeliveryLanes m_lanes;
    StreamPumps m_pumps;
    SessionOperations m_sessions;
    StreamOperations m_streams;
    DeviceOperations m_deviceRequests;
    RecordOperations m_records;
    Disconnections m_disconnections;
    DeviceSchedule m_schedule;
};

}  // namespace netsdk
